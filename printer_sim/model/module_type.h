// The kinds of loadable modules the printer holds, with the file extension
// that names each in the identifiers and the key that names it in settings.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qtl::sim {

enum class ModuleType { Mod, Frm, Fnt, Tbf, Bst, Pga, Msr };

inline constexpr std::size_t kModuleTypeCount = 7;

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

}  // namespace qtl::sim
