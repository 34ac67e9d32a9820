/*
 * Converts text between UTF-16 and its two stored forms, little-endian byte pairs and 8-bit
 * strings, returning a new container each time. DecodeAnsi picks the character set by testing the
 * bytes, and EncodeAnsi applies the same test to its own output so that the two agree.
 */
#include "registry_codec.h"

#include <algorithm>

#include "qtl/text.h"

namespace qtl::registry::detail {

namespace {

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::vector<BYTE> ToUtf16Le(std::u16string_view text) {
    std::vector<BYTE> out;
    out.reserve(text.size() * 2);
    for (const char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

std::u16string FromUtf16Le(const std::vector<BYTE>& data) {
    // The division rounds down: 5 bytes give 2 units, and index 2 * i + 1 stays inside the data.
    std::u16string out(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return out;
}

bool HasUnpairedSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            return true;
        }
    }
    return false;
}

std::u16string DecodeAnsi(std::string_view bytes) {
    return IsValidUtf8(bytes) ? Utf8ToUtf16(bytes) : Latin1ToUtf16(bytes);
}

// With preferLatin1, U+00E9 becomes the byte E9, which is not valid UTF-8, and is kept. U+00C3
// U+00A9 would become C3 A9, which is valid, so UTF-8 is written instead.
std::string EncodeAnsi(std::u16string_view text, bool preferLatin1) {
    if (preferLatin1 &&
        std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; })) {
        std::string latin1 = Utf16ToLatin1(text);
        // Bytes that read as valid UTF-8 would come back as other text, unless
        // they are plain ASCII, where both forms agree.
        if (!IsValidUtf8(latin1)) {
            return latin1;
        }
    }
    return Utf16ToUtf8(text);
}

}  // namespace qtl::registry::detail
