#include "message_presenter.h"

#include <QMessageBox>

#include "status_texts.h"

namespace qtlloader {

namespace {

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void ScreenMessagePresenter::Warn(QWidget* owner, const QString& text) {
    ShowBox(owner, QMessageBox::Warning, QString::fromLatin1(kProgramTitle), text);
}

void ScreenMessagePresenter::Tell(QWidget* owner, const QString& text, const QString& title) {
    ShowBox(owner, QMessageBox::NoIcon, title, text);
}

}  // namespace qtlloader
