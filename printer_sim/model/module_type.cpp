/*
 * Looks up a module type's extension, key and ready answer in its row of the carrow table, and
 * finds the type for a key by going through the rows.
 */
#include "model/module_type.h"

namespace qtl::sim {

std::string_view ModuleExtension(ModuleType type) {
    // The table's extension begins with a dot, which is cut off here.
    return carrow::kModuleTypes[Index(type)].extension.substr(1);
}

std::string_view ModuleKey(ModuleType type) {
    return carrow::kModuleTypes[Index(type)].key;
}

std::string_view ModuleReadyAnswer(ModuleType type) {
    return carrow::kModuleTypes[Index(type)].readyAnswer;
}

std::string ModuleKeyList(bool loadableOnly) {
    return carrow::ModuleTypeList(
        carrow::ModuleTypeField::Key,
        loadableOnly ? carrow::ModuleTypeRows::Loadable : carrow::ModuleTypeRows::All, ", ",
        " or ");
}

std::optional<ModuleType> ModuleTypeFromKey(std::string_view key) {
    for (ModuleType type : kAllModuleTypes) {
        if (ModuleKey(type) == key) {
            return type;
        }
    }
    return std::nullopt;
}

}  // namespace qtl::sim
