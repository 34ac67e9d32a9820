// The module identifiers that the printer reports, split by module type the
// way the dialog program splits them, as UTF-8 texts for the terminal and for
// JSON, together with the parts that a settings file's header needs.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "carrow_api.h"
#include "carrow_module_types.h"
#include "version_info.h"

namespace qtlops {

// The row of carrow::kModuleTypes of a download type; carrow::kModuleTypeCount
// for a type that is not downloaded.
std::size_t ModuleIndexOf(DLFileType type);

struct ModuleIdentifiers {
    // The whole text as the printer reported it (UTF-8; its bytes are Latin-1).
    std::string text;
    // Per module type, in the order of carrow::kModuleTypes: the identifier without its
    // "$MOD$" marker (UTF-8), or empty when the printer reported none.
    std::array<std::string, carrow::kModuleTypeCount> byKind;
    // The parts of the identifiers that the settings-file header takes (8-bit).
    qtlloader::ModuleStrings modules;

    bool empty() const { return text.empty(); }
};

// Splits the contents of a module identifiers buffer (read up to its first
// zero byte, at most `size` bytes).
ModuleIdentifiers SplitIdentifiers(const char* buffer, std::size_t size);

}  // namespace qtlops
