// The client area of a dialog built from a template that may grow wider than
// the template: each control keeps its template place, and the extra width
// goes to the controls that show long texts (they widen) and to those at the
// right edge (they move along). The template's dialog units stay the base.
#pragma once

#include <QRect>
#include <QWidget>
#include <vector>

namespace qtlloader {

enum class Stretch {
    Fixed,  // keeps its template place
    Widen,  // grows by the extra width
    Move,   // moves right by the extra width
};

class StretchingArea : public QWidget {
  public:
    // `templateSize`: the client area's size in pixels at template width.
    StretchingArea(QWidget* parent, QSize templateSize);

    // A control placed at its template geometry, and how it follows.
    void Follow(QWidget* control, Stretch stretch);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Placed {
        QWidget* control;
        QRect place;
        Stretch stretch;
    };
    void Place(const Placed& placed, int extra);

    QSize templateSize_;
    std::vector<Placed> placed_;
};

}  // namespace qtlloader
