// The program's message boxes, behind one small seam so that tests can
// replace them and nothing ever waits for a click.
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

class QWidget;

namespace qtlloader {

class MessagePresenter {
  public:
    virtual ~MessagePresenter() = default;
    // The framework's kind: title "QTLLoader", a warning icon, an OK button.
    virtual void Warn(QWidget* owner, const QString& text) = 0;
    // A direct box: its own title, no icon, an OK button.
    virtual void Tell(QWidget* owner, const QString& text, const QString& title) = 0;
    // A question with its own title, a question icon and the buttons Yes and
    // No (the default): true for Yes.
    virtual bool Ask(QWidget* owner, const QString& text, const QString& title) = 0;
};

// A message box as the program shows it: plain text, and at least as wide as
// its title needs, so that the window manager never cuts the title short.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& title, const QString& text);

// Modal message boxes on the screen.
class ScreenMessagePresenter : public MessagePresenter {
  public:
    void Warn(QWidget* owner, const QString& text) override;
    void Tell(QWidget* owner, const QString& text, const QString& title) override;
    bool Ask(QWidget* owner, const QString& text, const QString& title) override;
};

}  // namespace qtlloader
