/*
 * Converts between registry bytes and UTF-16 text. The KeepingBytes functions work piece by piece:
 * decoding tries one sequence at a time and falls back to a single kept byte, while encoding
 * converts the runs between kept bytes and writes those bytes raw. The Ansi functions instead
 * judge the text as a whole and use one encoding for all of it.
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

// The surrogate that stands for an invalid byte (0x80..0xFF).
constexpr char16_t kKeptByteBase = 0xDC00;

bool IsKeptByte(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Length of the UTF-8 sequence that `lead` starts, by its first byte alone.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 could only start overlong forms, so they fall through to 0, as continuation bytes
    // do. Later bytes are left for IsValidUtf8 to judge.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Calls `unit(i, isLone)` for each UTF-16 unit; a valid surrogate pair is not
// lone.
template <typename Visit>
void ForEachUnit(std::u16string_view text, Visit unit) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            unit(i, false);
            unit(i + 1, false);
            ++i;
        } else {
            unit(i, IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]));
        }
    }
}

}  // namespace

std::u16string DecodeUtf8KeepingBytes(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = SequenceLength(static_cast<unsigned char>(bytes[i]));
        // A sequence cut off by the end of the input fails the bounds test. On failure just one
        // byte is consumed, so that a good character right after it is not lost: E2 82 41 becomes
        // U+DCE2, U+DC82 and "A".
        if (length != 0 && i + length <= bytes.size() && IsValidUtf8(bytes.substr(i, length))) {
            out.append(Utf8ToUtf16(bytes.substr(i, length)));
            i += length;
        } else {
            out.push_back(
                static_cast<char16_t>(kKeptByteBase + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return out;
}

std::string EncodeUtf8KeepingBytes(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    ForEachUnit(text, [&](std::size_t i, bool lone) {
        // The lone test matters because a unit in the kept range can also be the second half of a
        // valid pair, which must stay with its run.
        if (lone && IsKeptByte(text[i])) {
            out.append(Utf16ToUtf8(text.substr(runStart, i - runStart)));
            out.push_back(static_cast<char>(text[i] - kKeptByteBase));
            runStart = i + 1;
        }
    });
    out.append(Utf16ToUtf8(text.substr(runStart)));
    return out;
}

bool SurvivesUtf8KeepingBytes(std::u16string_view text) {
    // The units DCC3 DCA9 are written as C3 A9, which reads back as the single unit U+00E9, so the
    // comparison fails.
    return DecodeUtf8KeepingBytes(EncodeUtf8KeepingBytes(text)) == text;
}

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
    std::u16string out(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Low byte first: 3D D8 gives 0xD83D.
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

std::string EncodeAnsi(std::u16string_view text, bool preferLatin1) {
    // U+00E9 gives the lone byte E9, which is not valid UTF-8, so Latin-1 is returned. U+00C3
    // U+00A9 gives C3 A9, which would read back as U+00E9, so UTF-8 is used.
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
