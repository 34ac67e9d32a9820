/*
 * Maps module types to their names and back. Both tables are indexed by the enum's value, so their
 * entries must follow the order of ModuleType.
 */
#include "printer_sim/model/module_type.h"

namespace qtl::sim {

namespace {
constexpr std::array<std::string_view, kModuleTypeCount> kExtensions = {"MOD", "FRM", "FNT", "TBF",
                                                                        "BST", "PGA", "MSR"};
constexpr std::array<std::string_view, kModuleTypeCount> kKeys = {"mod", "frm", "fnt", "tbf",
                                                                  "bst", "pga", "msr"};
}  // namespace

std::string_view ModuleExtension(ModuleType type) {
    return kExtensions[Index(type)];
}

std::string_view ModuleKey(ModuleType type) {
    return kKeys[Index(type)];
}

// Matches the exact lower-case key; "MOD" or an empty key gives nullopt.
std::optional<ModuleType> ModuleTypeFromKey(std::string_view key) {
    for (ModuleType type : kAllModuleTypes) {
        if (ModuleKey(type) == key) {
            return type;
        }
    }
    return std::nullopt;
}

}  // namespace qtl::sim
