// The module identifiers that the printer reports, split by module type the
// way the dialog program splits them, as UTF-8 texts for the terminal and for
// JSON, together with the parts that a settings file's header needs.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "carrow_api.h"
#include "version_info.h"

namespace carrow_cli {

// One module type of the printer.
struct ModuleKind {
    std::string_view key;        // "mod": the JSON key
    std::string_view extension;  // ".MOD"
    std::string_view label;      // "Firmware"
};

inline constexpr std::size_t kModuleKindCount = 7;
inline constexpr std::array<ModuleKind, kModuleKindCount> kModuleKinds{{
    {"mod", ".MOD", "Firmware"},
    {"frm", ".FRM", "Loader"},
    {"fnt", ".FNT", "Font"},
    {"tbf", ".TBF", "Asian font"},
    {"bst", ".BST", "Bootstrap"},
    {"pga", ".PGA", "FPGA"},
    {"msr", ".MSR", "MSR"},
}};

// The index in kModuleKinds of a download type; kModuleKindCount for a type
// that is not downloaded.
std::size_t ModuleIndexOf(DLFileType type);

struct ModuleIdentifiers {
    // The whole text as the printer reported it (UTF-8; its bytes are Latin-1).
    std::string text;
    // Per module type, in the order of kModuleKinds: the identifier without its
    // "$MOD$" marker (UTF-8), or empty when the printer reported none.
    std::array<std::string, kModuleKindCount> byKind;
    // The parts of the identifiers that the settings-file header takes (8-bit).
    qtlloader::ModuleStrings modules;

    bool empty() const { return text.empty(); }
};

// Splits the contents of a module identifiers buffer (read up to its first
// zero byte, at most `size` bytes).
ModuleIdentifiers SplitIdentifiers(const char* buffer, std::size_t size);

}  // namespace carrow_cli
