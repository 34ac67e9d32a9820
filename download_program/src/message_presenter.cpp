#include "message_presenter.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "program_texts.h"
#include "qtl/visible_text.h"

namespace qtlloader {

namespace {

// Room beside the title for the window manager's icon and buttons.
constexpr int kTitleBarExtra = 160;

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text) {
    MakeMessageBox(owner, icon, title, text)->exec();
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& title, const QString& text) {
    // Messages quote printer names, paths and answers from outside: their
    // control characters are shown, never acted on.
    const QString shown = QString::fromStdU16String(qtl::VisibleLines(text.toStdU16String()));
    auto box = std::make_unique<QMessageBox>(icon, title, shown, QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    // The title bar's font is the window manager's; the application's title
    // font is the closest measure there is.
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    const int titleWidth = metrics.horizontalAdvance(title) + kTitleBarExtra;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

void ScreenMessagePresenter::Warn(QWidget* owner, const QString& text) {
    ShowBox(owner, QMessageBox::Warning, QString::fromLatin1(kProgramTitle), text);
}

void ScreenMessagePresenter::Tell(QWidget* owner, const QString& text, const QString& title) {
    ShowBox(owner, QMessageBox::NoIcon, title, text);
}

bool ScreenMessagePresenter::Ask(QWidget* owner, const QString& text, const QString& title) {
    const std::unique_ptr<QMessageBox> box =
        MakeMessageBox(owner, QMessageBox::Question, title, text);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

}  // namespace qtlloader
