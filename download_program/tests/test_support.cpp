/*
 * Implements the recording and scripted services that stand in for the dialog's message boxes and
 * file dialogs, plus the temporary folders, settings store and lookups the tests share. A test
 * queues answers first, lets the dialog ask, then reads what was recorded; an empty queue means
 * Yes for a question and a cancel for a file dialog. The settings store redirects QSettings for
 * the whole process, so it has to exist before a dialog is opened. Waiting is done by polling
 * while events are processed, which lets work queued for the dialog's thread go on.
 */
#include "test_support.h"

#include "eliding_label.h"
#include "qtl/text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qtlloader::testing {

std::string CheckedCopyMismatch(const std::u16string& sentFile, const std::string& sentBytes,
                                const std::u16string& file) {
    const std::filesystem::path sent(qtl::Utf16ToUtf8(sentFile));
    const std::filesystem::path chosen(qtl::Utf16ToUtf8(file));
    // Just the last path component is compared, because the copy lies in another folder than the
    // chosen file.
    if (sent.filename() != chosen.filename()) {
        return "sent " + sent.string() + " for " + chosen.string();
    }
    std::ifstream in(chosen, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return sentBytes == bytes ? std::string()
                              : "sent other bytes than " + chosen.string() + " holds";
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qtlloader-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string needs writable storage and
    // afterwards holds the folder's real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

void RecordingPresenter::Warn(QWidget*, const QString& text) {
    shown.push_back({true, text, QStringLiteral("QTLLoader")});
}

void RecordingPresenter::Tell(QWidget*, const QString& text, const QString& title) {
    shown.push_back({false, text, title});
}

bool RecordingPresenter::Ask(QWidget* owner, const QString& text, const QString& title) {
    asked.push_back({false, text, title});
    // A hook takes precedence and leaves the queued answers untouched; the question has been
    // recorded before it runs.
    if (askHook) {
        return askHook(owner, text, title);
    }
    if (answers.empty()) {
        return true;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

FileChoice ScriptedFileDialogs::OpenFile(const FileDialogRequest& request) {
    openRequests.push_back(request);
    if (answers.empty()) {
        return {};
    }
    // Open and save requests draw on the same queue, so answers must be queued in the order in
    // which the dialogs will appear.
    FileChoice choice = answers.front();
    answers.pop_front();
    return choice;
}

FileChoice ScriptedFileDialogs::SaveFile(const FileDialogRequest& request) {
    saveRequests.push_back(request);
    if (answers.empty()) {
        return {};
    }
    FileChoice choice = answers.front();
    answers.pop_front();
    return choice;
}

void ScriptedFileDialogs::Answer(const QString& path) {
    answers.push_back(FileChoice{path, QFileInfo(path).absolutePath()});
}

void ScriptedFileDialogs::Cancel() {
    answers.push_back(FileChoice{});
}

SettingsSandbox::SettingsSandbox() {
    // QSettings applies a new path just to objects created later.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir_.path().string()));
}

std::filesystem::path SettingsSandbox::File() const {
    return dir_.path() / "Talvik" / "QTLLoader.conf";
}

void SettingsSandbox::Set(const QString& name, const QString& value) {
    // The temporary object writes its change out when it is destroyed, so a dialog opened next
    // finds the value.
    QSettings(QStringLiteral("Talvik"), QStringLiteral("QTLLoader")).setValue(name, value);
}

QString SettingsSandbox::Get(const QString& name) const {
    return QSettings(QStringLiteral("Talvik"), QStringLiteral("QTLLoader")).value(name).toString();
}

QWidget* FindControl(QWidget* dialog, int id) {
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        const QVariant value = widget->property(kControlIdProperty);
        // Without the validity check a widget lacking the property would convert to 0 and match id
        // 0.
        if (value.isValid() && value.toInt() == id) {
            return widget;
        }
    }
    return nullptr;
}

QAction* FindCommand(QWidget* dialog, int id) {
    for (QAction* action : dialog->findChildren<QAction*>()) {
        const QVariant value = action->property(kCommandIdProperty);
        if (value.isValid() && value.toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

QString LabelText(QWidget* dialog, int id) {
    auto* label = Control<QLabel>(dialog, id);
    // The full text is compared even where the label shows a shortened one. A missing label yields
    // a marker with its id, so the failing comparison names it.
    return label != nullptr ? FullTextOf(label) : QStringLiteral("<no label %1>").arg(id);
}

bool WaitFor(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds succeeds without any
    // event being processed.
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}

DialogHarness::DialogHarness(std::vector<std::u16string> names, bool hasDefault) {
    printers.names = std::move(names);
    printers.hasDefault = hasDefault;
}

// dialog_ is declared after the services, so it is destroyed before the objects it was given.
DialogHarness::~DialogHarness() = default;

CQTLLoaderDlg& DialogHarness::Open() {
    dialog_ = std::make_unique<CQTLLoaderDlg>(DialogServices{messages, files, printers});
    dialog_->show();
    return *dialog_;
}

}  // namespace qtlloader::testing
