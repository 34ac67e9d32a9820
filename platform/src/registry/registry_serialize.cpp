// Writing a hive as registry file text, in the form it was read in, so that
// reading the text back gives the same hive.
#include <algorithm>
#include <string>

#include "qtl/registry.h"
#include "qtl/text.h"
#include "registry_codec.h"

namespace qtl::registry {

namespace {

constexpr std::u16string_view kVersion5Header = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kVersion4Header = u"REGEDIT4";
// Hex data is wrapped like the system's own files, at about 80 columns.
constexpr std::size_t kWrapColumn = 76;

bool IsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

struct Style {
    bool version4 = false;
    bool eightBitText = false;    // hex data of text types as 8-bit text
    bool keepSurrogates = false;  // UTF-16 output carries unpaired surrogates
    bool keptBytes = false;       // UTF-8 output writes kept invalid bytes back
    std::u16string_view eol = u"\n";
};

void AppendQuoted(std::u16string& out, std::u16string_view text) {
    out.push_back(u'"');
    for (const char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out.push_back(u'\\');
        }
        out.push_back(c);
    }
    out.push_back(u'"');
}

// REG_SZ data that a quoted text carries exactly: one terminator at the end,
// no other zero, no line break.
bool IsPlainString(const Value& v, const Style& style) {
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0) {
        return false;
    }
    const std::u16string text = detail::FromUtf16Le(v.data);
    const std::u16string_view body = std::u16string_view(text).substr(0, text.size() - 1);
    return text.back() == u'\0' &&
           body.find_first_of(std::u16string_view(u"\0\r\n", 3)) == std::u16string_view::npos &&
           (style.keepSurrogates || (style.keptBytes ? detail::SurvivesUtf8KeepingBytes(body)
                                                     : !detail::HasUnpairedSurrogate(body)));
}

void AppendHex(std::u16string& out, std::size_t unsigned_value, std::size_t digits) {
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    for (std::size_t i = digits; i-- > 0;) {
        out.push_back(kDigits[(unsigned_value >> (4 * i)) & 0xF]);
    }
}

void AppendHexBytes(std::u16string& out, std::size_t lineStart, const std::vector<BYTE>& bytes,
                    const Style& style) {
    std::size_t column = out.size() - lineStart;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        AppendHex(out, bytes[i], 2);
        if (i + 1 == bytes.size()) {
            break;
        }
        out.push_back(u',');
        column += 3;
        if (column >= kWrapColumn) {
            out.push_back(u'\\');
            out.append(style.eol);
            out.append(u"  ");
            column = 2;
        }
    }
}

void AppendValue(std::u16string& out, const Value& v, const Style& style) {
    const std::size_t lineStart = out.size();
    if (v.name.empty()) {
        out.push_back(u'@');
    } else {
        AppendQuoted(out, v.name);
    }
    out.push_back(u'=');
    if (IsPlainString(v, style)) {
        const std::u16string text = detail::FromUtf16Le(v.data);
        AppendQuoted(out, std::u16string_view(text).substr(0, text.size() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        out.append(u"dword:");
        AppendHex(out, static_cast<std::size_t>(*AsDword(v)), 8);
    } else {
        if (v.type == REG_BINARY) {
            out.append(u"hex:");
        } else {
            out.append(u"hex(");
            std::size_t digits = 1;
            while (digits < 8 && (v.type >> (4 * digits)) != 0) {
                ++digits;
            }
            AppendHex(out, v.type, digits);
            out.append(u"):");
        }
        if (style.eightBitText && IsTextType(v.type)) {
            // Latin-1 where it fits, as the system's own 8-bit files hold it.
            // Each value is read back on its own, so this does not depend on
            // the file's text.
            const std::string narrow = detail::EncodeAnsi(detail::FromUtf16Le(v.data), true);
            AppendHexBytes(out, lineStart, std::vector<BYTE>(narrow.begin(), narrow.end()), style);
        } else {
            AppendHexBytes(out, lineStart, v.data, style);
        }
    }
    out.append(style.eol);
}

// Writes the unread lines anchored at `anchor` and marks them written.
void AppendUnread(std::u16string& out, const std::vector<UnreadLine>& unread,
                  std::vector<bool>& written, std::u16string_view anchor) {
    for (std::size_t i = 0; i < unread.size(); ++i) {
        if (!written[i] && EqualsIgnoreCase(unread[i].anchor, anchor)) {
            out.append(unread[i].text);
            out.append(unread[i].crlf ? u"\r\n" : u"\n");
            written[i] = true;
        }
    }
}

std::u16string Compose(const std::vector<Key>& keys, const std::vector<UnreadLine>& unread,
                       const Style& style) {
    std::u16string out(style.version4 ? kVersion4Header : kVersion5Header);
    out.append(style.eol);
    std::vector<bool> written(unread.size(), false);
    AppendUnread(out, unread, written, u"");
    for (const Key& key : keys) {
        out.append(style.eol);
        out.push_back(u'[');
        out.append(key.path);
        out.push_back(u']');
        out.append(style.eol);
        for (const Value& v : key.values) {
            AppendValue(out, v, style);
        }
        AppendUnread(out, unread, written, key.path);
    }
    // Lines whose key is gone are kept at the end. A line that was outside
    // every key stays so: the broken key line before it comes along.
    for (std::size_t i = 0; i < unread.size(); ++i) {
        if (!written[i]) {
            out.append(unread[i].text);
            out.append(unread[i].crlf ? u"\r\n" : u"\n");
        }
    }
    return out;
}

// True when 8-bit text can carry the data of every text value.
bool FitsEightBitText(const std::vector<Key>& keys) {
    return std::all_of(keys.begin(), keys.end(), [](const Key& key) {
        return std::all_of(key.values.begin(), key.values.end(), [](const Value& v) {
            return !IsTextType(v.type) ||
                   (v.data.size() % 2 == 0 &&
                    !detail::HasUnpairedSurrogate(detail::FromUtf16Le(v.data)));
        });
    });
}

}  // namespace

std::string Hive::Serialize() const {
    Style style;
    style.eol = crlf_ ? u"\r\n" : u"\n";
    if (encoding_ == Encoding::Utf16Le) {
        style.keepSurrogates = true;
        const std::u16string text = Compose(keys_, unread_, style);
        std::string out("\xFF\xFE");
        const std::vector<BYTE> bytes = detail::ToUtf16Le(text);
        out.append(bytes.begin(), bytes.end());
        return out;
    }
    if (encoding_ == Encoding::Ansi && FitsEightBitText(keys_)) {
        style.version4 = true;
        style.eightBitText = true;
        return detail::EncodeAnsi(Compose(keys_, unread_, style), latin1_);
    }
    style.keptBytes = true;
    return detail::EncodeUtf8KeepingBytes(Compose(keys_, unread_, style));
}

}  // namespace qtl::registry
