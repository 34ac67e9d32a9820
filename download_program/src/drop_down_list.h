// A drop-down combo box as the dialog uses it: editable, entries only ever
// inserted by the program (typed text is never added), and a notice when its
// list closes. Enter in the closed box goes on to the dialog.
#pragma once

#include <QComboBox>
#include <functional>

namespace qtlloader {

class DropDownList : public QComboBox {
  public:
    explicit DropDownList(QWidget* parent);

    // Called each time the open list closes (after a choice or without one).
    std::function<void()> onListClosed;

    void hidePopup() override;

  protected:
    // Enter in the closed box is the dialog's: it starts the default action.
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qtlloader
