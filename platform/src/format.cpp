/*
 * Expands printf-style formats into a std::string by handing the C library one conversion at a
 * time. FormatV walks the format, splits a conversion into flags, width, precision and length,
 * fetches the argument with the matching type and passes a rebuilt spec to AppendOne, which grows
 * the output to fit. Working piece by piece lets %S take UTF-16 text and %n write nothing, which
 * one vsnprintf call over the whole format would not do. Format, FormatTo and FormatToV are layers
 * over FormatV; the last two cut the result to the caller's buffer.
 */
#include "qtl/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "qtl/text.h"

namespace qtl {

namespace {

// Appends one conversion, formatted by the C library with its single argument.
template <typename T>
void AppendOne(std::string& out, const std::string& spec, T value) {
    // The first pass writes nothing and reports the length the text needs, so no fixed buffer
    // limits a conversion.
    const int needed = std::snprintf(nullptr, 0, spec.c_str(), value);
    // Zero means an empty result, such as %s with "", and a negative value means the C library
    // refused the spec; in both cases out stays as it was.
    if (needed <= 0) {
        return;
    }
    const std::size_t old = out.size();
    // snprintf also writes a terminating zero, so one extra byte is made room for here and trimmed
    // off after the second pass. For "42" appended to 10 characters the string grows to 13 and
    // ends at 12.
    out.resize(old + static_cast<std::size_t>(needed) + 1);
    std::snprintf(out.data() + old, static_cast<std::size_t>(needed) + 1, spec.c_str(), value);
    out.resize(old + static_cast<std::size_t>(needed));
}

enum class Length { None, HH, H, L, LL, Z, J, T, BigL };

// Formats the UTF-16 text with the flags and width of the conversion; the precision
// counts UTF-16 units and is applied before the conversion to UTF-8.
void AppendWide(std::string& out, const std::string& flagsAndWidth, int precision,
                const char16_t* text) {
    std::string utf8;
    if (text == nullptr) {
        utf8 = "(null)";
    } else {
        std::u16string_view view = U16View(text);
        // A negative precision means none was given. With precision 3 a text of 5 units keeps its
        // first 3, and a shorter text is kept whole.
        if (precision >= 0 && static_cast<std::size_t>(precision) < view.size()) {
            view = view.substr(0, static_cast<std::size_t>(precision));
        }
        utf8 = Utf16ToUtf8(view);
    }
    // The precision stays out of this spec because it has been applied already and the C library
    // would count it in UTF-8 bytes, not UTF-16 units.
    AppendOne(out, "%" + flagsAndWidth + "s", utf8.c_str());
}

}  // namespace

// Returns an empty string for a null format. The argument types are taken from the format alone,
// so each conversion must match what the caller passed; one mismatch also shifts the arguments
// after it.
std::string FormatV(const char* format, va_list args) {
    std::string out;
    if (format == nullptr) {
        return out;
    }
    va_list ap;
    // Reading from a copy leaves the caller's args where it was, so the caller still ends its own
    // list and may use it again.
    va_copy(ap, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            // Literal text up to the next percent sign, or to the end when there is none, is
            // copied in one piece.
            const char* next = std::strchr(p, '%');
            const std::size_t n = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        // start keeps the position of the percent sign so that an unknown or unfinished conversion
        // can be copied out as written.
        const char* start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        std::string flags;
        // The test for the end of the format is needed because strchr also finds the terminating
        // zero of its own list, and the loop would run past the format.
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
            flags.push_back(*p++);
        }
        std::string width;
        if (*p == '*') {
            // A negative width argument becomes text such as "-8", whose sign then acts as the
            // left-align flag, just as printf defines it.
            width = std::to_string(va_arg(ap, int));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                width.push_back(*p++);
            }
        }
        // -1 stands for no precision. A negative value from an asterisk has the same effect,
        // because the spec is given a precision just when it is zero or more.
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                precision = va_arg(ap, int);
                ++p;
            } else {
                // A point without digits means precision 0, which differs from no precision at
                // all: "%.f" prints no decimals.
                precision = 0;
                while (*p >= '0' && *p <= '9') {
                    // Further digits are dropped once the value reaches 100000000. The largest
                    // result is therefore 99999999 * 10 + 9 = 999999999, which fits an int.
                    precision = precision < 100000000 ? precision * 10 + (*p - '0') : precision;
                    ++p;
                }
            }
        }
        Length length = Length::None;
        std::string lengthText;
        // The doubled letters are tested before the single ones; otherwise "hh" would be read as
        // "h" with a second "h" as the conversion. Reading p[1] stays inside the format because
        // p[0] is then not the terminator.
        if (p[0] == 'h' && p[1] == 'h') {
            length = Length::HH, lengthText = "hh", p += 2;
        } else if (p[0] == 'l' && p[1] == 'l') {
            length = Length::LL, lengthText = "ll", p += 2;
        } else if (*p == 'h') {
            length = Length::H, lengthText = "h", ++p;
        } else if (*p == 'l') {
            length = Length::L, lengthText = "l", ++p;
        } else if (*p == 'q') {
            // The q prefix is rewritten as ll, so the spec handed on uses the standard spelling.
            length = Length::LL, lengthText = "ll", ++p;
        } else if (*p == 'z') {
            length = Length::Z, lengthText = "z", ++p;
        } else if (*p == 'j') {
            length = Length::J, lengthText = "j", ++p;
        } else if (*p == 't') {
            length = Length::T, lengthText = "t", ++p;
        } else if (*p == 'L') {
            length = Length::BigL, lengthText = "L", ++p;
        }
        const char conv = *p;
        // The format ended inside a conversion, as in "50%". The rest is kept as literal text and
        // the loop ends, still passing through va_end below.
        if (conv == '\0') {
            out.append(start);
            break;
        }
        ++p;
        const std::string precisionText = precision >= 0 ? "." + std::to_string(precision) : "";
        // The asterisks have been replaced by their values, so the spec needs exactly one
        // argument: "%-*.3lld" with width 8 becomes "%-8.3lld".
        const std::string spec = "%" + flags + width + precisionText + lengthText + conv;
        switch (conv) {
            case 'd':
            case 'i':
                switch (length) {
                    case Length::L:
                        AppendOne(out, spec, va_arg(ap, long));
                        break;
                    case Length::LL:
                        AppendOne(out, spec, va_arg(ap, long long));
                        break;
                    case Length::Z:
                    case Length::T:
                        AppendOne(out, spec, va_arg(ap, std::ptrdiff_t));
                        break;
                    case Length::J:
                        AppendOne(out, spec, va_arg(ap, std::intmax_t));
                        break;
                    default:
                        // char and short arguments arrive promoted to int, so hh and h are fetched
                        // as int too. The spec keeps the prefix and the C library narrows the
                        // value: "%hhd" with 300 prints 44.
                        AppendOne(out, spec, va_arg(ap, int));
                }
                break;
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                switch (length) {
                    case Length::L:
                        AppendOne(out, spec, va_arg(ap, unsigned long));
                        break;
                    case Length::LL:
                        AppendOne(out, spec, va_arg(ap, unsigned long long));
                        break;
                    case Length::Z:
                    case Length::T:
                        AppendOne(out, spec, va_arg(ap, std::size_t));
                        break;
                    case Length::J:
                        AppendOne(out, spec, va_arg(ap, std::uintmax_t));
                        break;
                    default:
                        AppendOne(out, spec, va_arg(ap, unsigned int));
                }
                break;
            case 'c':
                // Precision and length are left out here, so the argument is printed as a plain
                // char even for "%lc".
                AppendOne(out, "%" + flags + width + "c", va_arg(ap, int));
                break;
            case 's':
                if (length == Length::L) {
                    const wchar_t* w = va_arg(ap, const wchar_t*);
                    // Null is replaced by a text of the same character type, since the spec still
                    // carries the l prefix and the C library reads wide characters.
                    AppendOne(out, spec, w != nullptr ? w : L"(null)");
                } else {
                    const char* s = va_arg(ap, const char*);
                    AppendOne(out, spec, s != nullptr ? s : "(null)");
                }
                break;
            case 'S':
                AppendWide(out, flags + width, precision, va_arg(ap, const char16_t*));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (length == Length::BigL) {
                    AppendOne(out, spec, va_arg(ap, long double));
                } else {
                    AppendOne(out, spec, va_arg(ap, double));
                }
                break;
            case 'p':
                AppendOne(out, "%" + flags + width + "p", va_arg(ap, void*));
                break;
            case 'n':
                // Writing through an argument is never wanted in a text.
                (void)va_arg(ap, void*);
                break;
            default:
                // Not a conversion: keep the text as it stands.
                out.append(start, static_cast<std::size_t>(p - start));
        }
    }
    va_end(ap);
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

// Returns the number of characters stored, without the terminator. This differs from snprintf,
// which returns the full length, so a cut cannot be seen from the result alone.
std::size_t FormatToV(char* out, std::size_t outSize, const char* format, va_list args) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    const std::string text = FormatV(format, args);
    // One byte is kept for the terminator: "hello" into 4 bytes stores "hel" and returns 3. The
    // text is complete before out is touched, so out may also be one of the arguments.
    const std::size_t n = text.size() < outSize ? text.size() : outSize - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

std::size_t FormatTo(char* out, std::size_t outSize, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::size_t n = FormatToV(out, outSize, format, args);
    va_end(args);
    return n;
}

}  // namespace qtl
