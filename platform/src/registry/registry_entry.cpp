/*
 * Turns one logical line into an Entry, chosen by its first character: a bracket leads to the key
 * header, a quote or @ to a value. The parsers eat a view from the front, so each step sees what
 * the earlier ones left over. The kind is set last, once the checks have passed, so an early
 * return gives a Broken entry, whose name, type or data may already be filled in.
 */
#include "registry_entry.h"

#include <optional>

#include "registry_codec.h"
#include "registry_path.h"

namespace qtl::registry::detail {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

void SkipBlanks(std::u16string_view& text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
}

std::u16string_view TrimBlanks(std::u16string_view text) {
    SkipBlanks(text);
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// 1 to `maxDigits` hex digits and nothing else.
std::optional<std::uint64_t> ParseHexNumber(std::u16string_view digits, std::size_t maxDigits) {
    // Sixteen digits fill 64 bits exactly, so callers must keep `maxDigits` at 16 or below for the
    // shift to lose nothing.
    if (digits.empty() || digits.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (const char16_t c : digits) {
        const int d = HexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        n = (n << 4) | static_cast<std::uint64_t>(d);
    }
    return n;
}

// Leaves `text` untouched on a mismatch, which lets ParseData try one prefix after another.
bool ConsumePrefixIgnoreCase(std::u16string_view& text, std::u16string_view prefix) {
    if (!StartsWithIgnoreCase(text, prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// A quoted text at the start of `text` ("..." with \" and \\; another
// backslash stays as it is). Consumes it; empty when unterminated.
std::optional<std::u16string> ConsumeQuoted(std::u16string_view& text) {
    if (text.empty() || text.front() != u'"') {
        return std::nullopt;
    }
    std::u16string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'"') {
            // The view moves only once the closing quote is found, so unterminated text is not
            // consumed.
            text.remove_prefix(i + 1);
            return out;
        }
        // Stepping over the escaped character keeps an escaped quote from ending the text. C:\\x\n
        // in the file gives C:\x\n, since \n is no escape here.
        if (c == u'\\' && i + 1 < text.size() && (text[i + 1] == u'"' || text[i + 1] == u'\\')) {
            out.push_back(text[++i]);
        } else {
            out.push_back(c);
        }
    }
    return std::nullopt;
}

// Comma-separated bytes of two hex digits each; blanks around them and one
// trailing comma are allowed.
std::optional<std::vector<BYTE>> ParseHexBytes(std::u16string_view text) {
    std::vector<BYTE> bytes;
    text = TrimBlanks(text);
    // No bytes at all is valid and gives a value with empty data.
    if (text.empty()) {
        return bytes;
    }
    // One comma is dropped; in "01,," the second leaves an empty item, which the loop rejects.
    if (text.back() == u',') {
        text.remove_suffix(1);
    }
    // Without blanks, n bytes take 3n - 1 characters, so this gives n: "0a,0b" has 5 characters
    // and yields 2. Blanks raise the estimate, so it is never below the real count. Testing it
    // first bounds the reserve below.
    if (text.size() / 3 + 1 > kMaxValueBytes) {
        return std::nullopt;
    }
    bytes.reserve(text.size() / 3 + 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u',', start);
        // For the last item `end` is npos, and substr cuts the oversized length to what remains.
        const std::u16string_view item = TrimBlanks(text.substr(start, end - start));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<BYTE>(HexDigit(item[0]) << 4 | HexDigit(item[1])));
        if (end == std::u16string_view::npos) {
            return bytes;
        }
        start = end + 1;
    }
}

bool IsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// 0x12345678 with size 4 gives 78 56 34 12.
std::vector<BYTE> LittleEndian(std::uint64_t n, std::size_t size) {
    std::vector<BYTE> out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<BYTE>(n >> (8 * i));
    }
    return out;
}

// The data after "=": fills type and data of `value`. False when broken.
bool ParseData(std::u16string_view text, bool eightBitText, Value& value) {
    // Needs text that is not empty, which ParseValue checks before calling.
    if (text.front() == u'"') {
        const auto quoted = ConsumeQuoted(text);
        // Each unit takes two bytes, and >= leaves room for the zero unit appended below. Anything
        // after the closing quote makes the value broken.
        if (!quoted || !text.empty() || quoted->size() >= kMaxValueBytes / 2) {
            return false;
        }
        value.type = REG_SZ;
        value.data = ToUtf16Le(*quoted + u'\0');
        return true;
    }
    if (ConsumePrefixIgnoreCase(text, u"dword:")) {
        const auto n = ParseHexNumber(text, 8);
        // Bad digits still set the type and store zero data; the false result is what keeps the
        // entry Broken.
        value.type = REG_DWORD;
        value.data = LittleEndian(n.value_or(0), 4);
        return n.has_value();
    }
    if (ConsumePrefixIgnoreCase(text, u"qword:")) {
        const auto n = ParseHexNumber(text, 16);
        value.type = REG_QWORD;
        value.data = LittleEndian(n.value_or(0), 8);
        return n.has_value();
    }
    if (ConsumePrefixIgnoreCase(text, u"hex:")) {
        value.type = REG_BINARY;
    } else if (ConsumePrefixIgnoreCase(text, u"hex(")) {
        const std::size_t close = text.find(u')');
        // After the prefix, "hex(7):41,00" leaves "7):41,00": `close` is 1, the colon must follow
        // at 2, and close + 2 = 3 characters are removed to reach the bytes.
        if (close == std::u16string_view::npos || close + 1 >= text.size() ||
            text[close + 1] != u':') {
            return false;
        }
        const auto type = ParseHexNumber(text.substr(0, close), 8);
        if (!type) {
            return false;
        }
        value.type = static_cast<DWORD>(*type);
        text.remove_prefix(close + 2);
    } else {
        return false;
    }
    auto bytes = ParseHexBytes(text);
    if (!bytes) {
        return false;
    }
    // Widened here so that text types hold UTF-16LE whichever kind of file they came from: 41 00
    // becomes 41 00 00 00.
    if (eightBitText && IsTextType(value.type)) {
        const std::string narrow(bytes->begin(), bytes->end());
        *bytes = ToUtf16Le(DecodeAnsi(narrow));
    }
    // Checked again because the widening can double a size that ParseHexBytes accepted.
    if (bytes->size() > kMaxValueBytes) {
        return false;
    }
    value.data = std::move(*bytes);
    return true;
}

Entry ParseKeyHeader(std::u16string_view line) {
    Entry entry;
    // The length test also keeps size() - 2 below from wrapping around.
    if (line.size() < 2 || line.back() != u']') {
        return entry;
    }
    std::u16string_view inside = line.substr(1, line.size() - 2);
    const bool deletion = !inside.empty() && inside.front() == u'-';
    if (deletion) {
        inside.remove_prefix(1);
    }
    if (auto path = CanonicalPath(inside)) {
        entry.kind = deletion ? Entry::Kind::DeleteKey : Entry::Kind::Key;
        entry.path = std::move(*path);
    }
    return entry;
}

Entry ParseValue(std::u16string_view line, bool eightBitText) {
    Entry entry;
    std::u16string name;
    // The @ form leaves the name empty and skips the name check made for quoted names.
    if (line.front() == u'@') {
        line.remove_prefix(1);
    } else {
        auto quoted = ConsumeQuoted(line);
        if (!quoted || !IsValidValueName(*quoted)) {
            return entry;
        }
        name = std::move(*quoted);
    }
    SkipBlanks(line);
    if (line.empty() || line.front() != u'=') {
        return entry;
    }
    line.remove_prefix(1);
    SkipBlanks(line);
    if (line.empty()) {
        return entry;
    }
    entry.value.name = std::move(name);
    // Just a lone minus deletes. Something like "-1" goes to ParseData, which matches no form and
    // leaves the entry Broken.
    if (line == u"-") {
        entry.kind = Entry::Kind::DeleteValue;
    } else if (ParseData(line, eightBitText, entry.value)) {
        entry.kind = Entry::Kind::Value;
    }
    return entry;
}

}  // namespace

Entry ParseEntry(std::u16string_view line, bool eightBitText) {
    if (line.front() == u'[') {
        return ParseKeyHeader(line);
    }
    if (line.front() == u'"' || line.front() == u'@') {
        return ParseValue(line, eightBitText);
    }
    // A default Entry is Broken, so an unknown line is reported through the result, not by an
    // exception.
    return Entry{};
}

}  // namespace qtl::registry::detail
