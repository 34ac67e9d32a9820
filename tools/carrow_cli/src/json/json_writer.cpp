/*
 * Builds JSON text piece by piece. A JsonObject holds its members as finished text without the
 * outer braces; each adding method writes the key through Key, appends one value and returns the
 * object for chaining. Serialize puts the braces around the result, also when one object is nested
 * in another.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qtl/format.h"
#include "qtl/text.h"

namespace carrow_cli {

std::string JsonString(std::string_view text) {
    // Goes through UTF-16 and back first, so the loop escapes the converters' output and not the
    // raw input.
    const std::string valid = qtl::Utf16ToUtf8(qtl::Utf8ToUtf16(text));
    std::string out = "\"";
    for (const char c : valid) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += qtl::Format("\\u%04x", static_cast<unsigned>(c));
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

// Puts the comma before each member but the first. The caller must append exactly one value next,
// or the text is no longer valid JSON.
void JsonObject::Key(std::string_view key) {
    if (!members_.empty()) {
        members_.push_back(',');
    }
    members_ += JsonString(key);
    members_.push_back(':');
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
    Key(key);
    members_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::int64_t value) {
    Key(key);
    members_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Decimal(std::string_view key, double value) {
    Key(key);
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        members_ += "null";
        return *this;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    // Shortest form that reads back the same: 0.02 rather than 0.0200000000000000004.
    for (int precision = 1; precision <= 17; ++precision) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, value);
        // Precision grows until the text reads back as the same double: 0.125 gives 0.1, then
        // 0.12, and stops at 0.125 with three digits.
        if (std::strtod(shorter, nullptr) == value) {
            std::snprintf(text, sizeof text, "%s", shorter);
            break;
        }
    }
    members_ += text;
    return *this;
}

// The text goes in unchecked and unescaped, so it must be one complete JSON value.
JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    Key(key);
    members_ += json;
    return *this;
}

// Each element must already be JSON; plain text has to pass through JsonString first. An empty
// vector gives [].
JsonObject& JsonObject::RawArray(std::string_view key, const std::vector<std::string>& values) {
    Key(key);
    members_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            members_.push_back(',');
        }
        members_ += values[i];
    }
    members_.push_back(']');
    return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    Key(key);
    members_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
    Key(key);
    members_ += "null";
    return *this;
}

JsonObject& JsonObject::TextOrNull(std::string_view key, std::string_view value) {
    return value.empty() ? Null(key) : Text(key, value);
}

// Copies the nested object's text as it is now; members added to it later do not show up here.
JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value) {
    Key(key);
    members_ += value.Serialize();
    return *this;
}

JsonObject& JsonObject::Array(std::string_view key, const std::vector<JsonObject>& values) {
    Key(key);
    members_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            members_.push_back(',');
        }
        members_ += values[i].Serialize();
    }
    members_.push_back(']');
    return *this;
}

std::string JsonObject::Serialize() const {
    return "{" + members_ + "}";
}

}  // namespace carrow_cli
