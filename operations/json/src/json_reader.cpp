#include "json_reader.h"

#include <nlohmann/json.hpp>

namespace qtl::json {

namespace {

// Builds the value tree from the parser's events with a stack of the open
// arrays and objects, so that no step recurses.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return Add(JsonValue{}) != nullptr; }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Bool;
        v.boolean = value;
        return Add(std::move(v)) != nullptr;
    }
    bool number_integer(number_integer_t value) override {
        return Number(static_cast<double>(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Number(static_cast<double>(value));
    }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        return Number(value);
    }
    bool string(string_t& value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.text = std::move(value);
        return Add(std::move(v)) != nullptr;
    }
    bool binary(binary_t& /*value*/) override { return Fail("binary values are no JSON"); }
    bool start_object(std::size_t /*elements*/) override { return Open(JsonValue::Kind::Object); }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t /*elements*/) override { return Open(JsonValue::Kind::Array); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string& /*lastToken*/,
                     const nlohmann::detail::exception& problem) override {
        // The library's text names the place and the token that was not expected.
        std::string what = problem.what();
        if (const std::size_t tag = what.find("] "); tag != std::string::npos) {
            what.erase(0, tag + 2);
        }
        return Fail(what + " (offset " + std::to_string(position) + ")");
    }

    std::optional<JsonValue> Take() {
        if (!error_.empty() || !done_) {
            return std::nullopt;
        }
        return std::move(root_);
    }
    const std::string& error() const { return error_; }

  private:
    bool Number(double value) {
        JsonValue v;
        v.kind = JsonValue::Kind::Number;
        v.number = value;
        return Add(std::move(v)) != nullptr;
    }

    // Puts the value into the innermost open array or object, or makes it the
    // document; returns where it now lives.
    JsonValue* Add(JsonValue value) {
        if (open_.empty()) {
            root_ = std::move(value);
            done_ = true;
            return &root_;
        }
        JsonValue& parent = *open_.back();
        if (parent.kind == JsonValue::Kind::Array) {
            parent.items.push_back(std::move(value));
            return &parent.items.back();
        }
        parent.members.emplace_back(std::move(key_), std::move(value));
        key_.clear();
        return &parent.members.back().second;
    }

    bool Open(JsonValue::Kind kind) {
        if (open_.size() >= kMaxJsonDepth) {
            return Fail("nested deeper than " + std::to_string(kMaxJsonDepth) +
                        " arrays or objects");
        }
        JsonValue v;
        v.kind = kind;
        JsonValue* placed = Add(std::move(v));
        // Only the innermost container grows, so the pointers to the outer
        // ones stay valid.
        open_.push_back(placed);
        done_ = false;
        return true;
    }

    bool Close() {
        open_.pop_back();
        done_ = open_.empty();
        return true;
    }

    bool Fail(const std::string& what) {
        if (error_.empty()) {
            error_ = what;
        }
        return false;
    }

    JsonValue root_;
    std::vector<JsonValue*> open_;
    std::string key_;
    bool done_ = false;
    std::string error_;
};

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue* JsonValue::Find(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<JsonValue> ReadJson(std::string_view text, std::string* error) {
    TreeBuilder builder;
    const bool parsed = nlohmann::json::sax_parse(text, &builder);
    std::optional<JsonValue> value = parsed ? builder.Take() : std::nullopt;
    if (!value && error != nullptr) {
        *error = builder.error().empty() ? "not one JSON value" : builder.error();
    }
    return value;
}

}  // namespace qtl::json
