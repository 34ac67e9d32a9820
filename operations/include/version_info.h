// The module identifiers that the printer reports, split by module type into
// the texts of the dialog's version fields and the parts that a settings
// file's header needs.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "carrow_module_types.h"

namespace qtlloader {

// Texts of the version fields of the main dialog: one per row of
// carrow_module_types.h (the row's index is its identifier slot), and the USB
// field that nothing ever fills.
struct VersionFields {
    std::array<std::u16string, carrow::kModuleTypeCount> byType;
    std::u16string usb;
};

// Parts of the identifiers kept for the settings-file header (8-bit text).
struct ModuleStrings {
    std::string modRevision;  // firmware identifier before its file name
    // The file name of each row's identifier, with its leading blank.
    std::array<std::string, carrow::kModuleTypeCount> files;
    std::string printerType;
};

// The version field of the module type in row `slot` of
// carrow_module_types.h, or of a type that has a row.
std::u16string& VersionFieldOf(VersionFields& fields, std::size_t slot);
std::u16string& VersionFieldOf(VersionFields& fields, DLFileType type);
const std::u16string& VersionFieldOf(const VersionFields& fields, DLFileType type);

// The file part of a type's identifier; the type has a row.
std::string& ModuleFileOf(ModuleStrings& modules, DLFileType type);
const std::string& ModuleFileOf(const ModuleStrings& modules, DLFileType type);

// Sets every version field that a query or download resets to one blank; the
// USB field and the module strings keep their values.
void ClearVersionFields(VersionFields& fields);

// Splits the identifiers text (as Carrow left it in the 300-byte buffer; read
// up to its first zero byte) into `fields` and `modules`. For each extension
// of carrow_module_types.h, the first occurrence decides; the entry
// runs from the separator after the last "$MOD$" before it to the end of the
// extension. The file part begins at the entry's last blank. An entry without
// a blank is stored whole as version text (and firmware revision) with an
// empty file part. Types that the text does not hold keep their values; an
// empty text changes nothing. 8-bit text is read as Latin-1.
void SplitVersionInfo(std::string_view identifiers, VersionFields& fields, ModuleStrings& modules);

}  // namespace qtlloader
