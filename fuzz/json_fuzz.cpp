// Fuzz target for the JSON reader (batch workers' output and the programs'
// JSON read back): the input is any bytes. Reading never crashes or recurses
// without bound; a refusal always says why; a value read is never nested
// deeper than the reader allows; the same text reads the same every time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json_reader.h"

namespace {

using qtl::json::JsonValue;

std::size_t Depth(const JsonValue& value) {
    std::size_t deepest = 0;
    for (const JsonValue& item : value.items) {
        deepest = std::max(deepest, Depth(item));
    }
    for (const auto& member : value.members) {
        deepest = std::max(deepest, Depth(member.second));
    }
    const bool nests =
        value.kind == JsonValue::Kind::Array || value.kind == JsonValue::Kind::Object;
    return deepest + (nests ? 1 : 0);
}

bool Same(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text ||
        a.items.size() != b.items.size() || a.members.size() != b.members.size()) {
        return false;
    }
    // Numbers compare by their bits: NaN never comes from JSON text.
    if (a.number != b.number) {
        return false;
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!Same(a.items[i], b.items[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.members.size(); ++i) {
        if (a.members[i].first != b.members[i].first ||
            !Same(a.members[i].second, b.members[i].second)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto first = qtl::json::ReadJson(text, &why);
    if (!first) {
        if (why.empty()) {
            std::abort();  // a refusal must say why
        }
        if (qtl::json::ReadJson(text)) {
            std::abort();
        }
        return 0;
    }
    if (Depth(*first) > qtl::json::kMaxJsonDepth) {
        std::abort();
    }
    const auto second = qtl::json::ReadJson(text);
    if (!second || !Same(*first, *second)) {
        std::abort();
    }
    return 0;
}
