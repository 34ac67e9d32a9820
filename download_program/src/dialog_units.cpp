/*
 * Turns template coordinates into pixels: the font yields the base units, and each coordinate is
 * scaled by them in integer arithmetic.
 */
#include "dialog_units.h"

#include <QFontMetrics>

namespace qtlloader {

namespace {

int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    // Half the divisor moves the product away from zero before the truncating division: 7 units at
    // base 6 over 4 give (42 + 2) / 4 = 11, and -7 gives -11.
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogBaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int width, int height) {
    return QRect(MulDivRounded(x, units.x, 4), MulDivRounded(y, units.y, 8),
                 MulDivRounded(width, units.x, 4), MulDivRounded(height, units.y, 8));
}

QFont TemplateFont(const char* family, int points) {
    QFont font(QString::fromLatin1(family), points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace qtlloader
