#include "json_writer.h"

#include <cmath>

#include "qtl/text.h"

namespace qtl::json {

namespace {

using Json = nlohmann::ordered_json;

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text) {
    return qtl::Utf16ToUtf8(qtl::Utf8ToUtf16(text));
}

// One line, non-ASCII characters as they are; a text that is still not valid
// UTF-8 is mended rather than refused.
std::string Dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON text read back from a file; text that is not JSON (never written by
// this tool) becomes null rather than breaking the output.
Json Parsed(std::string_view json) {
    Json value = Json::parse(json, nullptr, false);
    return value.is_discarded() ? Json() : value;
}

}  // namespace

std::string JsonString(std::string_view text) {
    return Dump(Json(ValidUtf8(text)));
}

Json& JsonObject::Member(std::string_view key) {
    return members_[ValidUtf8(key)];
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
    Member(key) = ValidUtf8(value);
    return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::int64_t value) {
    Member(key) = value;
    return *this;
}

JsonObject& JsonObject::Decimal(std::string_view key, double value) {
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    if (!std::isfinite(value)) {
        Member(key) = nullptr;
    } else if (value == std::trunc(value) && std::fabs(value) < kExactIntegers) {
        // A whole number reads "1", not "1.0".
        Member(key) = static_cast<std::int64_t>(value);
    } else {
        Member(key) = value;
    }
    return *this;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    Member(key) = Parsed(json);
    return *this;
}

JsonObject& JsonObject::RawArray(std::string_view key, const std::vector<std::string>& values) {
    Json array = Json::array();
    for (const std::string& value : values) {
        array.push_back(Parsed(value));
    }
    Member(key) = std::move(array);
    return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    Member(key) = value;
    return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
    Member(key) = nullptr;
    return *this;
}

JsonObject& JsonObject::TextOrNull(std::string_view key, std::string_view value) {
    return value.empty() ? Null(key) : Text(key, value);
}

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value) {
    Member(key) = value.members_;
    return *this;
}

JsonObject& JsonObject::Array(std::string_view key, const std::vector<JsonObject>& values) {
    Json array = Json::array();
    for (const JsonObject& value : values) {
        array.push_back(value.members_);
    }
    Member(key) = std::move(array);
    return *this;
}

std::string JsonObject::Serialize() const {
    return Dump(members_);
}

}  // namespace qtl::json
