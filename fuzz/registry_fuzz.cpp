// Fuzz target for the registry file reader and writer: the input is a file
// of any bytes. Reading never fails; what it read is written (with the lines
// it could not read kept as they stand), and reading that back must give the
// same hive and the same unread lines, and writing it again the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qtl/registry.h"

namespace {

using qtl::registry::Hive;

bool SameHive(const Hive& a, const Hive& b) {
    if (a.Keys().size() != b.Keys().size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.Keys().size(); ++k) {
        const auto& ka = a.Keys()[k];
        const auto& kb = b.Keys()[k];
        if (ka.path != kb.path || ka.values.size() != kb.values.size()) {
            return false;
        }
        for (std::size_t v = 0; v < ka.values.size(); ++v) {
            const auto& va = ka.values[v];
            const auto& vb = kb.values[v];
            if (va.name != vb.name || va.type != vb.type || va.data != vb.data) {
                return false;
            }
        }
    }
    return true;
}

std::vector<std::u16string> UnreadTexts(const Hive& hive) {
    std::vector<std::u16string> texts;
    for (const auto& line : hive.unreadLines()) {
        texts.push_back(line.text);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Hive first = Hive::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = first.Serialize();
    const Hive second = Hive::Parse(written);
    // The same lines, though a key named twice gathers its lines in one place.
    if (UnreadTexts(first) != UnreadTexts(second) || !second.recognized() ||
        !SameHive(first, second) || second.Serialize() != written) {
        std::abort();
    }
    // Every key read is found again by its own path.
    for (const auto& key : first.Keys()) {
        if (first.FindKey(key.path) != &key) {
            std::abort();
        }
    }
    return 0;
}
