/*
 * Formats printf-style arguments into a std::string or into a caller's fixed buffer; the variadic
 * functions wrap the va_list ones.
 */
#include "qtl/format.h"

#include <cstdio>

namespace qtl {

std::string FormatV(const char* format, va_list args) {
    std::string out;
    if (format == nullptr) {
        return out;
    }
    // Measure first, then format into a string of exactly that size.
    va_list measure;
    // vsnprintf uses up the list it is given, so measuring and writing each work on a copy.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0) {
        return out;
    }
    out.resize(static_cast<std::size_t>(needed));
    va_list write;
    va_copy(write, args);
    // The extra byte is for the terminator, which lands on the string's own closing null.
    std::vsnprintf(out.data(), out.size() + 1, format, write);
    va_end(write);
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

std::size_t FormatToV(char* out, std::size_t outSize, const char* format, va_list args) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    out[0] = '\0';
    if (format == nullptr) {
        return 0;
    }
    const int needed = std::vsnprintf(out, outSize, format, args);
    if (needed < 0) {
        out[0] = '\0';
        return 0;
    }
    const auto written = static_cast<std::size_t>(needed);
    // vsnprintf returns the full length even when it cuts: 10 characters into a buffer of 8 give 7
    // here.
    return written < outSize ? written : outSize - 1;
}

std::size_t FormatTo(char* out, std::size_t outSize, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::size_t n = FormatToV(out, outSize, format, args);
    va_end(args);
    return n;
}

}  // namespace qtl
