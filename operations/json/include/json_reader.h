// JSON text read into a plain value tree, parsed by nlohmann-json. The whole
// text must be one JSON value (white space around it allowed), nested at most
// kMaxJsonDepth arrays or objects deep, or reading fails. It reads the
// output of batch workers and of the programs under test.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qtl::json {

// Deeper input is refused, so that hostile text cannot exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct JsonValue {
    // Made in the source file, where the type is complete: a vector of pairs
    // that hold the type itself cannot be destroyed or copied before that.
    JsonValue();
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // strings, as UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member of that name, or null when there is none (or this is no object).
    const JsonValue* Find(std::string_view name) const;
    bool IsNull() const { return kind == Kind::Null; }
};

// The value, or none with the reason and place in `error`.
std::optional<JsonValue> ReadJson(std::string_view text, std::string* error = nullptr);

}  // namespace qtl::json
