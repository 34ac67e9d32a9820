// Conversions between the registry's value bytes and text: UTF-16LE data,
// and the 8-bit text of "REGEDIT4" files (UTF-8 when valid, else Latin-1).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qtl/win_types.h"

namespace qtl::registry::detail {

std::vector<BYTE> ToUtf16Le(std::u16string_view text);
// An odd last byte is left out.
std::u16string FromUtf16Le(const std::vector<BYTE>& data);

bool HasUnpairedSurrogate(std::u16string_view text);

// 8-bit text: UTF-8 when the bytes are valid UTF-8, else Latin-1.
std::u16string DecodeAnsi(std::string_view bytes);
// The inverse of DecodeAnsi for text without unpaired surrogates: Latin-1
// when `preferLatin1`, every character fits and the bytes could not be
// mistaken for UTF-8; otherwise UTF-8.
std::string EncodeAnsi(std::u16string_view text, bool preferLatin1);

// UTF-8 text that may hold invalid bytes: valid sequences are decoded as
// usual, and each byte that is not part of one becomes the unpaired surrogate
// U+DC80..U+DCFF (bytes below 0x80 are always valid, so U+DC00..U+DC7F never
// appear). EncodeUtf8KeepingBytes writes those surrogates back as the bytes,
// so a name or text read from a file is written back byte for byte.
std::u16string DecodeUtf8KeepingBytes(std::string_view bytes);
std::string EncodeUtf8KeepingBytes(std::u16string_view text);
// True when `text` is written by EncodeUtf8KeepingBytes as bytes that read
// back as the same text: not so for other unpaired surrogates, nor for kept
// bytes that side by side form a valid sequence.
bool SurvivesUtf8KeepingBytes(std::u16string_view text);

}  // namespace qtl::registry::detail
