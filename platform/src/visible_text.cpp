#include "qtl/visible_text.h"

#include <cstdio>

#include "qtl/text.h"

namespace qtl {

namespace {

// Characters that a terminal or a text view acts on instead of showing.
bool IsHidden(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string Escape(char32_t value, bool asByte) {
    char buf[8];
    if (asByte) {
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(value));
    } else {
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(value));
    }
    return buf;
}

std::string Visible(std::string_view text, bool keepLineFeeds) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            out += Escape(static_cast<unsigned char>(text[i]), true);
            ++i;
            continue;
        }
        if (IsHidden(cp) && !(keepLineFeeds && cp == '\n')) {
            out += Escape(cp, cp < 0x80);
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

}  // namespace

std::string VisibleText(std::string_view text) {
    return Visible(text, false);
}

std::string VisibleLines(std::string_view text) {
    return Visible(text, true);
}

namespace {

std::u16string Visible(std::u16string_view text, bool keepLineFeeds) {
    std::u16string out;
    out.reserve(text.size());
    const auto append = [&out](const std::string& ascii) {
        out.append(ascii.begin(), ascii.end());
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (high || low) {
            append(Escape(unit, false));
        } else if (IsHidden(unit) && !(keepLineFeeds && unit == u'\n')) {
            append(Escape(unit, unit < 0x80));
        } else {
            out.push_back(unit);
        }
        ++i;
    }
    return out;
}

}  // namespace

std::u16string VisibleText(std::u16string_view text) {
    return Visible(text, false);
}

std::u16string VisibleLines(std::u16string_view text) {
    return Visible(text, true);
}

}  // namespace qtl
