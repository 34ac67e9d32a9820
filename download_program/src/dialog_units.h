// Dialog units: a dialog template places its controls in units of a quarter
// of the dialog font's average character width and an eighth of its height,
// so that the layout grows with the font.
#pragma once

#include <QFont>
#include <QRect>

namespace qtlloader {

struct DialogBaseUnits {
    int x = 0;  // average character width in pixels
    int y = 0;  // character height in pixels
};

// Base units of a font: the average width of the 52 Latin letters (rounded)
// and the font's line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Pixels of a rectangle given in dialog units (rounded to the nearest pixel).
QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int width, int height);

// The font of a template: the named family at `points`, or the closest
// installed sans-serif face when the family is missing.
QFont TemplateFont(const char* family, int points);

}  // namespace qtlloader
