// Case folding of printer names beyond Latin-1: the simple (one to one)
// folding of the alphabets a printer's name is likely to use, without a
// Unicode library. Every mapping keeps the length, so names compare unit by
// unit.
#include <algorithm>

#include "qtl/text.h"

namespace qtl {

namespace {

// In ranges where capital and small letters alternate, the capital's parity.
bool InPairs(char16_t c, char16_t first, char16_t last, bool capitalsEven) {
    return c >= first && c <= last && ((c % 2 == 0) == capitalsEven);
}

// The small letter of `c`, or `c`.
char16_t FoldToSmall(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return static_cast<char16_t>(c + 0x20);  // ASCII, Latin-1
    }
    switch (c) {
        case 0x00B5:
            return 0x03BC;  // micro sign: Greek mu
        case 0x0178:
            return 0x00FF;  // Y with diaeresis
        case 0x017F:
            return u's';  // long s
        case 0x03C2:
            return 0x03C3;  // final sigma
        case 0x212A:
            return u'k';  // Kelvin sign
        case 0x212B:
            return 0x00E5;  // Angstrom sign
        default:
            break;
    }
    // Latin Extended-A (the dotted and dotless i are left as they are: their
    // folding depends on the language).
    if (InPairs(c, 0x0100, 0x012F, true) || InPairs(c, 0x0132, 0x0137, true) ||
        InPairs(c, 0x0139, 0x0148, false) || InPairs(c, 0x014A, 0x0177, true) ||
        InPairs(c, 0x0179, 0x017E, false)) {
        return static_cast<char16_t>(c + 1);
    }
    // Greek.
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c == 0x0386) {
        return 0x03AC;
    }
    if (c >= 0x0388 && c <= 0x038A) {
        return static_cast<char16_t>(c + 0x25);
    }
    if (c == 0x038C) {
        return 0x03CC;
    }
    if (c == 0x038E || c == 0x038F) {
        return static_cast<char16_t>(c + 0x3F);
    }
    // Cyrillic.
    if (c >= 0x0410 && c <= 0x042F) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x0400 && c <= 0x040F) {
        return static_cast<char16_t>(c + 0x50);
    }
    if (InPairs(c, 0x0460, 0x0481, true) || InPairs(c, 0x048A, 0x04BF, true) ||
        InPairs(c, 0x04D0, 0x052F, true)) {
        return static_cast<char16_t>(c + 1);
    }
    // Armenian.
    if (c >= 0x0531 && c <= 0x0556) {
        return static_cast<char16_t>(c + 0x30);
    }
    // Latin Extended Additional (Vietnamese and more).
    if (InPairs(c, 0x1E00, 0x1E95, true) || InPairs(c, 0x1EA0, 0x1EFF, true)) {
        return static_cast<char16_t>(c + 1);
    }
    // Fullwidth Latin letters.
    if (c >= 0xFF21 && c <= 0xFF3A) {
        return static_cast<char16_t>(c + 0x20);
    }
    return c;
}

}  // namespace

bool EqualsIgnoreCaseUnicode(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldToSmall(x) == FoldToSmall(y); });
}

}  // namespace qtl
