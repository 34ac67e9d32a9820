// The kinds of loadable modules the printer holds, with the file extension
// that names each in the identifiers and the key that names it in settings:
// the rows of the download library's module-type table, in its order.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "carrow_module_types.h"

namespace qtl::sim {

// By the row of carrow::kModuleTypes (a new row needs no name here); the
// named ones are the rows the simulator's defaults and tests speak of.
enum class ModuleType : std::size_t { Mod, Frm, Fnt, Tbf, Bst, Pga, Msr };

inline constexpr std::size_t kModuleTypeCount = carrow::kModuleTypeCount;

// Every type, in the order the identifiers are reported.
inline constexpr std::array<ModuleType, kModuleTypeCount> kAllModuleTypes = [] {
    std::array<ModuleType, kModuleTypeCount> types{};
    for (std::size_t row = 0; row < kModuleTypeCount; ++row) {
        types[row] = static_cast<ModuleType>(row);
    }
    return types;
}();

inline constexpr std::size_t Index(ModuleType type) {
    return static_cast<std::size_t>(type);
}

inline constexpr const carrow::ModuleType& RowOf(ModuleType type) {
    return carrow::kModuleTypes[Index(type)];
}

static_assert(RowOf(ModuleType::Mod).type == DL_MOD && RowOf(ModuleType::Frm).type == DL_FRM &&
                  RowOf(ModuleType::Fnt).type == DL_FNT && RowOf(ModuleType::Tbf).type == DL_TBF &&
                  RowOf(ModuleType::Bst).type == DL_BST && RowOf(ModuleType::Pga).type == DL_PGA &&
                  RowOf(ModuleType::Msr).type == DL_MSR,
              "the named module types are their rows of the module-type table");

// The keys of the types, "mod, frm, ... or msr"; only those a file can be
// loaded as, or every one.
std::string ModuleKeyList(bool loadableOnly);

// "MOD", "FRM", ...: the upper-case file extension of the type.
std::string_view ModuleExtension(ModuleType type);
// "mod", "frm", ...: the lower-case name used in settings and flags.
std::string_view ModuleKey(ModuleType type);
std::optional<ModuleType> ModuleTypeFromKey(std::string_view key);
// "MOD", "FNT", ...: the three letters a printer answers a load command with.
std::string_view ModuleReadyAnswer(ModuleType type);

}  // namespace qtl::sim
