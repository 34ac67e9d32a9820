// The kinds of loadable modules the printer holds, with the file extension
// that names each in the identifiers and the key that names it in settings:
// the rows of the download library's module-type table, in its order.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "carrow_module_types.h"

namespace qtl::sim {

// By the row of carrow::kModuleTypes.
enum class ModuleType { Mod, Frm, Fnt, Tbf, Bst, Pga, Msr };

inline constexpr std::size_t kModuleTypeCount = carrow::kModuleTypeCount;
static_assert(kModuleTypeCount == 7, "a ModuleType for every row of the module-type table");

// Every type, in the order the identifiers are reported.
inline constexpr std::array<ModuleType, kModuleTypeCount> kAllModuleTypes = {
    ModuleType::Mod, ModuleType::Frm, ModuleType::Fnt, ModuleType::Tbf,
    ModuleType::Bst, ModuleType::Pga, ModuleType::Msr};

inline constexpr std::size_t Index(ModuleType type) {
    return static_cast<std::size_t>(type);
}

// "MOD", "FRM", ...: the upper-case file extension of the type.
std::string_view ModuleExtension(ModuleType type);
// "mod", "frm", ...: the lower-case name used in settings and flags.
std::string_view ModuleKey(ModuleType type);
std::optional<ModuleType> ModuleTypeFromKey(std::string_view key);
// "MOD", "FNT", ...: the three letters a printer answers a load command with.
std::string_view ModuleReadyAnswer(ModuleType type);

}  // namespace qtl::sim
