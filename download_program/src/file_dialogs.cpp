#include "file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace qtlloader {

namespace {

// "*.MOD" -> "*.[Mm][Oo][Dd]"; "*.*" -> "*".
QString CaseBlindPattern(const QString& pattern) {
    if (pattern == QLatin1String("*.*")) {
        return QStringLiteral("*");
    }
    QString result;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper()) {
            result += QLatin1Char('[') + c.toUpper() + c.toLower() + QLatin1Char(']');
        } else {
            result += c;
        }
    }
    return result;
}

FileChoice RunDialog(QFileDialog::AcceptMode mode, const FileDialogRequest& request) {
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // A file that exists is replaced only after the user confirmed it: a
    // backup of a printer's settings is not to be lost by a slip.
    // The list shows "Binary Files" and "All Files" without the case-blind
    // patterns behind them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDefaultSuffix(request.defaultExtension);
    dialog.setNameFilters(QtNameFilters(request.filter));
    if (!request.initialName.isEmpty() && !request.initialName.contains(QLatin1Char('*'))) {
        dialog.selectFile(request.initialName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    // The folder of the chosen file, also when its name was typed with a
    // folder of its own: the folder shown may be another one.
    const QString path = dialog.selectedFiles().constFirst();
    return FileChoice{path, QFileInfo(path).absolutePath()};
}

}  // namespace

QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            break;
        }
        // Qt reads the patterns from the parentheses: put the case-blind
        // ones there, keeping the name that the user reads.
        QString name = parts[i];
        const qsizetype open = name.indexOf(QLatin1Char('('));
        if (open >= 0) {
            name.truncate(open);
        }
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << CaseBlindPattern(pattern);
        }
        filters << name.trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

FileChoice ScreenFileDialogs::OpenFile(const FileDialogRequest& request) {
    return RunDialog(QFileDialog::AcceptOpen, request);
}

FileChoice ScreenFileDialogs::SaveFile(const FileDialogRequest& request) {
    return RunDialog(QFileDialog::AcceptSave, request);
}

}  // namespace qtlloader
