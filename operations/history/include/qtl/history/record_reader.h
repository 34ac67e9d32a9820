// Reading a history record that comes from outside: a line of an old
// history.jsonl or a row of a store another user may write. A record is one
// JSON object nested at most kMaxRecordDepth deep; anything else is not a
// record. The parser is nlohmann-json's, which never recurses, and values
// below the depth bound are never built, so no line can exhaust the stack or
// the memory.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace history {

inline constexpr int kMaxRecordDepth = 16;
// Longer lines of an old history file are not records (carrow's are below 8 KiB).
inline constexpr std::size_t kMaxRecordBytes = 1024 * 1024;

std::optional<nlohmann::ordered_json> ReadRecord(std::string_view text);

// The text of member `name` of `record`, empty when it is missing or not a text.
std::string TextMember(const nlohmann::ordered_json& record, std::string_view name);

}  // namespace history
