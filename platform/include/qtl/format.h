// printf-style formatting into a string or a bounded buffer, done by the C
// library's vsnprintf. The format attribute lets the compiler check every
// call's arguments against its format (-Wformat, an error in this build).
// Wide text is converted before it is passed (qtl::Utf16ToUtf8).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace qtl {

// Formats into `out` of `outSize` bytes (at least 1), cutting the text when it
// does not fit. Returns the number of bytes written without the terminator.
std::size_t FormatTo(char* out, std::size_t outSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::size_t FormatToV(char* out, std::size_t outSize, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Formats into a new string of any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace qtl
