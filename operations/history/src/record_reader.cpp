/*
 * Parses stored text back into a JSON object under limits on size and nesting. Parsing errors do
 * not throw: they end as nullopt, like text over a limit.
 */
#include "qtl/history/record_reader.h"

#include <string>

namespace history {

std::optional<nlohmann::ordered_json> ReadRecord(std::string_view text) {
    if (text.size() > kMaxRecordBytes) {
        return std::nullopt;
    }
    bool tooDeep = false;
    // Returning false at the start of a value too deep skips it unbuilt.
    const nlohmann::ordered_json::parser_callback_t bound =
        [&tooDeep](int depth, nlohmann::ordered_json::parse_event_t event,
                   nlohmann::ordered_json& /*parsed*/) {
            using Event = nlohmann::ordered_json::parse_event_t;
            // The depth is the number of containers already open, 0 for the outermost, so
            // kMaxRecordDepth nested containers pass and one more is refused.
            if ((event == Event::object_start || event == Event::array_start) &&
                depth >= kMaxRecordDepth) {
                tooDeep = true;
                return false;
            }
            return true;
        };
    nlohmann::ordered_json record =
        nlohmann::ordered_json::parse(text.begin(), text.end(), bound, /*allow_exceptions=*/false);
    // A refused value is merely left out of the result, so the flag is needed to reject the text
    // as a whole.
    if (tooDeep || record.is_discarded() || !record.is_object()) {
        return std::nullopt;
    }
    return record;
}

std::string TextMember(const nlohmann::ordered_json& record, std::string_view name) {
    const auto found = record.find(name);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace history
