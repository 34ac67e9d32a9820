/*
 * Assembles JSON objects as text. The methods that add a member append key and value to one
 * string, with commas set by Key, and return the object so that calls can be chained. Serialize
 * adds the braces, and nested objects and arrays are built from its output.
 */
#include "json_writer.h"

#include "qtl/format.h"
#include "qtl/text.h"

namespace carrow_cli {

// Returns the text with its quotes, ready to stand as a key or a value.
std::string JsonString(std::string_view text) {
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

// An empty members_ marks the first member, which gets no comma. A value must follow each call.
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

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value) {
    Key(key);
    members_ += value.Serialize();
    return *this;
}

// An empty vector still writes the key, with [] as its value.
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

// Leaves members_ alone, so more members can be added afterwards; an object without any gives {}.
std::string JsonObject::Serialize() const {
    return "{" + members_ + "}";
}

}  // namespace carrow_cli
