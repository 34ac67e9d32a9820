// A JSON object built member by member, for the programs' --json output, kept in
// nlohmann-json's ordered form so that members come out in the order they
// were added. Texts are taken as UTF-8; invalid sequences become U+FFFD so
// that the output is always valid JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qtl::json {

// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

class JsonObject {
  public:
    JsonObject& Text(std::string_view key, std::string_view value);
    JsonObject& Number(std::string_view key, std::int64_t value);
    // A number with a fraction (a time scale); not finite numbers are null.
    JsonObject& Decimal(std::string_view key, double value);
    // A value that is already JSON text (one record read back from a file).
    JsonObject& Raw(std::string_view key, std::string_view json);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    // The text, or null for an empty one.
    JsonObject& TextOrNull(std::string_view key, std::string_view value);
    JsonObject& Object(std::string_view key, const JsonObject& value);
    JsonObject& Array(std::string_view key, const std::vector<JsonObject>& values);
    // An array of values that are already JSON text.
    JsonObject& RawArray(std::string_view key, const std::vector<std::string>& values);

    // "{...}" on one line.
    std::string Serialize() const;

  private:
    nlohmann::ordered_json& Member(std::string_view key);

    nlohmann::ordered_json members_ = nlohmann::ordered_json::object();
};

}  // namespace qtl::json
