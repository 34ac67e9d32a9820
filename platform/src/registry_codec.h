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

}  // namespace qtl::registry::detail
