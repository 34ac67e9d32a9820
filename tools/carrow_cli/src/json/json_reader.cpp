/*
 * Parses a JSON text into a tree of JsonValue by recursive descent. ReadJson runs a Reader over
 * the text; its Value method looks at the next character and hands over to the method for that
 * kind of value, and arrays and objects call Value again for their contents. The methods share one
 * position, which only moves forward, and one error text. The first failure ends the whole parse,
 * so no partial tree is returned.
 */
#include "json_reader.h"

#include <cstdlib>

namespace carrow_cli {

namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Takes exactly one value with optional white space around it: "1 2" fails with "text after
    // the value at offset 2".
    std::optional<JsonValue> Document() {
        std::optional<JsonValue> value = Value();
        SkipSpace();
        if (value && pos_ != text_.size()) {
            return Fail("text after the value");
        }
        return value;
    }

    const std::string& error() const { return error_; }

  private:
    // Keeps the first message only. The offset is where reading stopped, which can be just past
    // the offending character, since String and Hex4 step over a character before they judge it.
    // The nullopt result lets callers fail and return in one statement.
    std::nullopt_t Fail(const std::string& what) {
        if (error_.empty()) {
            error_ = what + " at offset " + std::to_string(pos_);
        }
        return std::nullopt;
    }

    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    // Moves on only when the whole word matches. At the end of the text substr gives an empty
    // view, so the answer is false; pos_ must never pass the end, where substr would throw.
    bool Take(std::string_view word) {
        if (text_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    std::optional<JsonValue> Value() {
        SkipSpace();
        if (pos_ >= text_.size()) {
            return Fail("missing value");
        }
        JsonValue value;
        const char c = text_[pos_];
        // Nothing checks here what follows a literal; the caller does. "truex" yields true and
        // then fails in Document with "text after the value at offset 4".
        if (Take("null")) {
            return value;
        }
        if (Take("true")) {
            value.kind = JsonValue::Kind::Bool;
            value.boolean = true;
            return value;
        }
        if (Take("false")) {
            value.kind = JsonValue::Kind::Bool;
            return value;
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            if (!String(value.text)) {
                return std::nullopt;
            }
            return value;
        }
        if (c == '[') {
            return Array();
        }
        if (c == '{') {
            return Object();
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            return Number();
        }
        return Fail("unexpected character");
    }

    // Checks the JSON number grammar by moving pos_ over each part, then converts the accepted
    // slice in one go: "-0.5e3" passes as sign, 0, .5 and e3 and gives -500.
    std::optional<JsonValue> Number() {
        const std::size_t start = pos_;
        if (text_[pos_] == '-') {
            ++pos_;
        }
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ - from;
        };
        const std::size_t intStart = pos_;
        // Refuses a missing integer part ("-") and a leading zero: "01" has '0' first and two
        // digits, while "0" and "0.5" have just one before the point. digits() runs first, so
        // text_[intStart] is read only when a digit is there.
        if (digits() == 0 || (text_[intStart] == '0' && pos_ - intStart > 1)) {
            return Fail("bad number");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) {
                return Fail("bad fraction");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (digits() == 0) {
                return Fail("bad exponent");
            }
        }
        JsonValue value;
        value.kind = JsonValue::Kind::Number;
        // strtod needs a terminated string, which a view into the text is not, hence the copy.
        value.number = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
        return value;
    }

    // Writes a code point as one to four UTF-8 bytes. U+20AC takes the three-byte branch: 0xE0 |
    // 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Reads four hex digits, high digit first, so "00e9" gives 0xE9. The length check up front
    // covers the whole loop. After a failure `code` and pos_ are left midway, so callers must give
    // up.
    bool Hex4(unsigned& code) {
        if (pos_ + 4 > text_.size()) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            code <<= 4;
            if (h >= '0' && h <= '9') {
                code |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                code |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                code |= static_cast<unsigned>(h - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Expects pos_ on the opening quote, which it skips unchecked, and leaves it after the closing
    // one. On false the error is already set, so callers just return.
    bool String(std::string& out) {
        ++pos_;  // the opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would
            // be negative and count as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                Fail("control character in a string");
                return false;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (pos_ >= text_.size()) {
                break;
            }
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(e);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(code)) {
                        Fail("bad \\u escape");
                        return false;
                    }
                    // A high surrogate must be followed at once by an escaped low one. D83D and
                    // DE00 combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (code >= 0xD800 && code < 0xDC00) {
                        unsigned low = 0;
                        if (!Take("\\u") || !Hex4(low) || low < 0xDC00 || low >= 0xE000) {
                            Fail("lone surrogate");
                            return false;
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    Fail("bad escape");
                    return false;
            }
        }
        Fail("unterminated string");
        return false;
    }

    std::optional<JsonValue> Array() {
        ++pos_;
        JsonValue value;
        value.kind = JsonValue::Kind::Array;
        SkipSpace();
        // The empty array is settled before the loop, so "]" after a comma is no value: "[1,]"
        // fails with "unexpected character at offset 3".
        if (Take("]")) {
            return value;
        }
        for (;;) {
            std::optional<JsonValue> item = Value();
            if (!item) {
                return std::nullopt;
            }
            value.items.push_back(std::move(*item));
            SkipSpace();
            if (Take("]")) {
                return value;
            }
            if (!Take(",")) {
                return Fail("expected , or ]");
            }
        }
    }

    std::optional<JsonValue> Object() {
        ++pos_;
        JsonValue value;
        value.kind = JsonValue::Kind::Object;
        SkipSpace();
        if (Take("}")) {
            return value;
        }
        for (;;) {
            SkipSpace();
            // String skips its first character unseen, so the quote has to be checked here. This
            // also refuses a comma before the closing brace.
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return Fail("expected a member name");
            }
            std::string name;
            if (!String(name)) {
                return std::nullopt;
            }
            SkipSpace();
            if (!Take(":")) {
                return Fail("expected :");
            }
            std::optional<JsonValue> member = Value();
            if (!member) {
                return std::nullopt;
            }
            // Members keep their order in the text, and a repeated name is kept as well; Find then
            // returns the first.
            value.members.emplace_back(std::move(name), std::move(*member));
            SkipSpace();
            if (Take("}")) {
                return value;
            }
            if (!Take(",")) {
                return Fail("expected , or }");
            }
        }
    }

    // Only a view: the text must outlive the Reader.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

// Gives nullptr when no member has the name. The pointer leads into this value's members, so it
// holds only while they are unchanged.
const JsonValue* JsonValue::Find(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// `error` may be null and is written only on failure.
std::optional<JsonValue> ReadJson(std::string_view text, std::string* error) {
    Reader reader(text);
    std::optional<JsonValue> value = reader.Document();
    if (!value && error != nullptr) {
        *error = reader.error();
    }
    return value;
}

}  // namespace carrow_cli
