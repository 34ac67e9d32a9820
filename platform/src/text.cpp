#include "qtl/text.h"

#include <algorithm>

namespace qtl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate; Utf16ToUtf8 sees to that. U+20AC, for
// example, gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

// Folds ASCII and Latin-1 letters to capitals; other units compare exactly. Without the two
// exceptions, the division sign would equal the multiplication sign, and y with diaeresis the
// sharp s.
char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') {
        return static_cast<char16_t>(c - 0x20);
    }
    // Latin-1 small letters except the division sign and y with diaeresis.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return static_cast<char16_t>(c - 0x20);
    }
    return c;
}

}  // namespace

// Decodes the strict UTF-8 sequence at `text[i]` into `cp`. Returns its
// length, or 0 for an invalid or cut sequence (overlong forms, surrogates
// and values above U+10FFFF are invalid).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80, so
    // it is refused as overlong.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end of the view.
    if (i + len > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

std::size_t U16Length(const char16_t* text) {
    if (text == nullptr) {
        return 0;
    }
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

std::u16string_view U16View(const char16_t* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text, U16Length(text));
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: a sequence never yields more units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            // Skips a single byte, so a valid character right after a broken sequence survives: E2
            // 82 41 gives two replacements and then A.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(bytes, i, cp);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The low half is consumed here
            // too, or the next round would take it for a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Latin1ToUtf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    // The step through unsigned char keeps E9 at 0x00E9; a signed char would extend it to 0xFFE9.
    std::transform(text.begin(), text.end(), out.begin(),
                   [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    return out;
}

std::string Latin1ToUtf8(std::string_view text) {
    return Utf16ToUtf8(Latin1ToUtf16(text));
}

std::string Utf16ToLatin1(std::u16string_view text, char replacement) {
    std::string out(text.size(), '\0');
    std::transform(text.begin(), text.end(), out.begin(), [replacement](char16_t c) {
        return c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : replacement;
    });
    return out;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    // The sizes must be compared first, because std::equal reads as many units from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// Cuts the text to leave room for the terminator and returns the units copied without it: "abcd"
// into four units stores "abc" and returns 3.
std::size_t CopyU16(char16_t* out, std::size_t outChars, std::u16string_view text) {
    if (out == nullptr || outChars == 0) {
        return 0;
    }
    const std::size_t n = std::min(text.size(), outChars - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = 0;
    return n;
}

}  // namespace qtl
