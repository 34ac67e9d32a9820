/*
 * Reports the closing of an open list and hands Enter on when the list was already closed.
 */
#include "drop_down_list.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace qtlloader {

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void DropDownList::hidePopup() {
    // Read before the base call, which hides the view; a call with no list showing sends no
    // notice.
    const bool wasOpen = view() != nullptr && view()->isVisible();
    QComboBox::hidePopup();
    if (wasOpen && onListClosed) {
        onListClosed();
    }
}

void DropDownList::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool listOpen = view() != nullptr && view()->isVisible();
    QComboBox::keyPressEvent(event);
    if (enter && !listOpen) {
        event->ignore();
    }
}

}  // namespace qtlloader
