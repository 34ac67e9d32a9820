/*
 * Lays out registered controls when the area is wider than its template. Follow records a
 * control's geometry as its base, and each resize computes the new place from that base, so
 * rounding or earlier widths never add up. Follow must therefore be called while the control still
 * stands at its template place.
 */
#include "stretching_area.h"

#include <QResizeEvent>
#include <algorithm>

namespace qtlloader {

StretchingArea::StretchingArea(QWidget* parent, QSize templateSize)
    : QWidget(parent), templateSize_(templateSize) {
    setMinimumSize(templateSize);
    setMaximumHeight(templateSize.height());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StretchingArea::Follow(QWidget* control, Stretch stretch) {
    placed_.push_back(Placed{control, control->geometry(), stretch});
    // The area may already be wider than the template, so the control is placed at once and not
    // only at the next resize.
    Place(placed_.back(), std::max(0, width() - templateSize_.width()));
}

void StretchingArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // For a template 400 wide and an area of 460, extra is 60: a widening control of 100 becomes
    // 160, a moving one at x 300 goes to 360.
    const int extra = std::max(0, event->size().width() - templateSize_.width());
    for (const Placed& placed : placed_) {
        Place(placed, extra);
    }
}

void StretchingArea::Place(const Placed& placed, int extra) {
    QRect place = placed.place;
    switch (placed.stretch) {
        case Stretch::Fixed:
            return;
        case Stretch::Widen:
            place.setWidth(place.width() + extra);
            break;
        case Stretch::Move:
            place.translate(extra, 0);
            break;
    }
    placed.control->setGeometry(place);
}

}  // namespace qtlloader
