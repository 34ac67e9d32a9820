// Conversions between the text encodings of the system. Wide text is UTF-16;
// text that comes from or goes to the user (printer names, paths) is UTF-8;
// single-byte file formats (settings and reference files) are Latin-1, where
// each byte is the code point of the same value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtl {

// Length of a zero-terminated UTF-16 text; 0 for a null pointer.
std::size_t U16Length(const char16_t* text);
// View of a zero-terminated UTF-16 text; empty for a null pointer.
std::u16string_view U16View(const char16_t* text);

// Invalid sequences become U+FFFD; nothing is ever dropped silently.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
// Decodes the strict UTF-8 sequence at `text[i]` (i < text.size()) into
// `cp`. Returns its length, or 0 for an invalid or cut sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp);

std::u16string Latin1ToUtf16(std::string_view text);
// 8-bit text (the printer's, the files') for the terminal, JSON and logs.
std::string Latin1ToUtf8(std::string_view text);
// Characters above 255 become `replacement`.
std::string Utf16ToLatin1(std::u16string_view text, char replacement = '?');

// Compares without regard to case, as Windows compares key, value and printer
// port names (ASCII letters and the Latin-1 letters).
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
// Compares printer names without regard to case in the alphabets beyond
// Latin-1 too (Latin Extended, Greek, Cyrillic, Armenian, fullwidth Latin):
// "talvik ü ω" names "Talvik Ü Ω". Characters outside those compare as they
// are.
bool EqualsIgnoreCaseUnicode(std::u16string_view a, std::u16string_view b);

// Copies `text` into `out` (capacity `outChars` UTF-16 units including the
// terminator), cutting it when it does not fit; always terminates when
// outChars > 0. Returns the number of units copied without the terminator.
std::size_t CopyU16(char16_t* out, std::size_t outChars, std::u16string_view text);

}  // namespace qtl
