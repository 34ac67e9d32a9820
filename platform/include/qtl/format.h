// printf-style formatting with the conventions of the system's trace and
// report texts: "%S" takes a UTF-16 text (const char16_t*), written as UTF-8,
// whose precision counts UTF-16 units ("%.64S" shows at most 64 characters).
// Every other conversion behaves as in the C library. A null text pointer
// prints "(null)". The output is always bounded and terminated.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace qtl {

// Formats into `out` of `outSize` bytes (at least 1), cutting the text when it
// does not fit. Returns the number of bytes written without the terminator.
std::size_t FormatTo(char* out, std::size_t outSize, const char* format, ...);
std::size_t FormatToV(char* out, std::size_t outSize, const char* format, va_list args);

// Formats into a new string of any length.
std::string Format(const char* format, ...);
std::string FormatV(const char* format, va_list args);

}  // namespace qtl
