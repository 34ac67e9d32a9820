#include "drop_down_list.h"

#include <QAbstractItemView>

namespace qtlloader {

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void DropDownList::hidePopup() {
    const bool wasOpen = view() != nullptr && view()->isVisible();
    QComboBox::hidePopup();
    if (wasOpen && onListClosed) {
        onListClosed();
    }
}

}  // namespace qtlloader
