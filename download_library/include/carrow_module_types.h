// The module types of the printer, one row each, in the order the printer
// reports their identifiers: everything that differs between the types for
// the library's loaders, the front ends' lists and the virtual printer. The
// lists and messages of both front ends, the history's keys, the site
// policy's types and the simulator are made from these rows.
//
// A new type touches: this table and its DLFileType value (carrow_api.h);
// the dialog's version field (its id in control_ids.h, its label and field
// in dialog_template.cpp); carrow's manual page (carrow.1, which a test holds
// to the table); and the Ansible module's type choices
// (plugins/modules/printer.py).
#ifndef CARROW_MODULE_TYPES_H
#define CARROW_MODULE_TYPES_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carrow_api.h"

namespace carrow {

struct ModuleType {
    DLFileType type;                // the download type (DL_BST: reported, never loaded)
    std::string_view key;           // "mod": carrow's --type, JSON keys, the simulator's settings
    std::string_view extension;     // ".MOD": names the module's file in the identifiers
    std::string_view label;         // "Firmware": carrow's name of the module
    std::string_view versionLabel;  // "Firmware": the label of the dialog's version field
    std::string_view listText;      // "Firmware file (.MOD)": the dialog's "File Type" entry
    int listPosition;               // the entry's position in that list; -1: not listed
    std::string_view loadLetters;   // "Mod": the load command's letters; empty: not loaded
    int fontFlag;                   // the byte behind the size (0 other font, 1 Asian); -1: none
    std::string_view readyAnswer;   // "MOD": the virtual printer's answer to the load command
    // A font is refused without the printer's readiness and identifiers;
    // every other file is sent and succeeds without them.
    bool needsAnswers;
    // The loader restarts the printer itself: it is given longer to store the
    // file, and no command to leave load mode follows.
    bool restartsPrinter;
    std::string_view helpName;  // "firmware": carrow's help text on a download's types

    constexpr bool Loadable() const { return !loadLetters.empty(); }
};

inline constexpr std::size_t kModuleTypeCount = 7;

inline constexpr std::array<ModuleType, kModuleTypeCount> kModuleTypes{{
    {DL_MOD, "mod", ".MOD", "Firmware", "Firmware", "Firmware file (.MOD)", 0, "Mod", -1, "MOD",
     false, false, "firmware"},
    {DL_FRM, "frm", ".FRM", "Loader", "Loader", "Loader (.FRM)", 1, "Frm", -1, "FRM", false, true,
     "loader"},
    {DL_FNT, "fnt", ".FNT", "Font", "Font FNT", "Font (.FNT)", 3, "FNT", 0, "FNT", true, false,
     "font"},
    {DL_TBF, "tbf", ".TBF", "Asian font", "Font TBF", "Asian Font (.TBF)", 4, "FNT", 1, "FNT", true,
     false, "Asian font"},
    {DL_BST, "bst", ".BST", "Bootstrap", "BootStrap", "", -1, "", -1, "", false, false, ""},
    {DL_PGA, "pga", ".PGA", "FPGA", "FPGA", "FPGA", 2, "PGA", -1, "PGA", false, false,
     "FPGA image"},
    {DL_MSR, "msr", ".MSR", "MSR", "MSR", "MSR", 5, "MSR", -1, "MSR", false, false, "MSR firmware"},
}};

// The number of rows listed in the dialog's "File Type" list.
constexpr std::size_t ListedModuleTypeCount() {
    std::size_t count = 0;
    for (const ModuleType& row : kModuleTypes) {
        count += row.listPosition >= 0 ? 1 : 0;
    }
    return count;
}

// The number of rows that a file can be downloaded as.
constexpr std::size_t LoadableModuleTypeCount() {
    std::size_t count = 0;
    for (const ModuleType& row : kModuleTypes) {
        count += row.Loadable() ? 1 : 0;
    }
    return count;
}

// A list of the types for a message or a usage text, such as "mod, frm,
// fnt, tbf, pga or msr" or ".MOD .FRM .FNT .TBF .PGA or .MSR", so that no
// text lists them by hand.
enum class ModuleTypeField { Key, Extension };
enum class ModuleTypeRows { All, Loadable };
inline std::string ModuleTypeList(ModuleTypeField field, ModuleTypeRows rows,
                                  std::string_view separator, std::string_view lastSeparator) {
    std::vector<std::string_view> names;
    for (const ModuleType& row : kModuleTypes) {
        if (rows == ModuleTypeRows::All || row.Loadable()) {
            names.push_back(field == ModuleTypeField::Key ? row.key : row.extension);
        }
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            list += i + 1 == names.size() ? lastSeparator : separator;
        }
        list += names[i];
    }
    return list;
}

// Every load command has three letters and begins unlike the printer's other
// commands; a font flag is one byte; an extension is a dot and letters; the
// listed rows fill the list's positions; no type has two rows.
constexpr bool ModuleTypeRowsAreSound() {
    // The bytes after ESC that begin the printer's other commands: ESC BEL
    // (load mode), ESC I D (identifiers), ESC X (final sequence), ESC [
    // (settings). A load command must not begin like one of them.
    constexpr std::string_view kOtherCommandStarts = "\x07IX[";
    for (std::size_t i = 0; i < kModuleTypes.size(); ++i) {
        const ModuleType& row = kModuleTypes[i];
        if ((row.Loadable() &&
             (row.loadLetters.size() != 3 ||
              kOtherCommandStarts.find(row.loadLetters[0]) != std::string_view::npos)) ||
            row.fontFlag > 0xFF || row.extension.size() < 2 || row.extension[0] != '.' ||
            row.key.empty() || row.listPosition >= static_cast<int>(ListedModuleTypeCount()) ||
            (row.listPosition >= 0 && !row.Loadable()) || row.Loadable() == row.helpName.empty()) {
            return false;
        }
        for (std::size_t j = i + 1; j < kModuleTypes.size(); ++j) {
            const ModuleType& other = kModuleTypes[j];
            if (other.type == row.type || other.key == row.key ||
                (row.listPosition >= 0 && other.listPosition == row.listPosition)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(ModuleTypeRowsAreSound(), "a row of kModuleTypes is malformed");

// The row's index (the identifier slot) of a type; none for a type without
// a row (DL_INI, unknown values).
constexpr std::optional<std::size_t> ModuleSlotOf(DLFileType type) {
    for (std::size_t slot = 0; slot < kModuleTypes.size(); ++slot) {
        if (kModuleTypes[slot].type == type) {
            return slot;
        }
    }
    return std::nullopt;
}

// The row of a type; null for a type without one.
constexpr const ModuleType* FindModuleType(DLFileType type) {
    const std::optional<std::size_t> slot = ModuleSlotOf(type);
    return slot ? &kModuleTypes[*slot] : nullptr;
}

// The row of a type that a file can be downloaded as; null for any other.
constexpr const ModuleType* FindLoadableType(DLFileType type) {
    const ModuleType* row = FindModuleType(type);
    return row != nullptr && row->Loadable() ? row : nullptr;
}

// Whether a download of `type` fails without the printer's answers (fonts).
constexpr bool NeedsAnswers(DLFileType type) {
    const ModuleType* row = FindModuleType(type);
    return row != nullptr && row->needsAnswers;
}

// Whether a download of `type` restarts the printer itself (the loader).
constexpr bool RestartsPrinter(DLFileType type) {
    const ModuleType* row = FindModuleType(type);
    return row != nullptr && row->restartsPrinter;
}

}  // namespace carrow

#endif  // CARROW_MODULE_TYPES_H
