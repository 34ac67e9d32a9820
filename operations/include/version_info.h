// The module identifiers that the printer reports, split by module type into
// the texts of the dialog's version fields and the parts that a settings
// file's header needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtlloader {

// Texts of the version fields of the main dialog.
struct VersionFields {
    std::u16string firmware;   // .MOD
    std::u16string loader;     // .FRM
    std::u16string bootStrap;  // .BST
    std::u16string fontFnt;    // .FNT
    std::u16string fpga;       // .PGA
    std::u16string msr;        // .MSR
    std::u16string fontTbf;    // .TBF
    std::u16string usb;        // nothing ever fills it
};

// Parts of the identifiers kept for the settings-file header (8-bit text).
struct ModuleStrings {
    std::string modRevision;  // firmware identifier before its file name
    std::string modFile;      // file names, each with its leading blank
    std::string frmFile;
    std::string fntFile;
    std::string tbfFile;
    std::string pgaFile;
    std::string msrFile;
    std::string printerType;
};

// The version field of the module type in row `slot` of
// carrow_module_types.h.
std::u16string& VersionFieldOf(VersionFields& fields, std::size_t slot);

// Sets every version field that a query or download resets to one blank; the
// USB field and the module strings keep their values.
void ClearVersionFields(VersionFields& fields);

// Splits the identifiers text (as Carrow left it in the 300-byte buffer; read
// up to its first zero byte) into `fields` and `modules`. For each extension
// .MOD .FRM .FNT .TBF .BST .PGA .MSR, the first occurrence decides; the entry
// runs from the separator after the last "$MOD$" before it to the end of the
// extension. The file part begins at the entry's last blank. An entry without
// a blank is stored whole as version text (and firmware revision) with an
// empty file part. Types that the text does not hold keep their values; an
// empty text changes nothing. 8-bit text is read as Latin-1.
void SplitVersionInfo(std::string_view identifiers, VersionFields& fields, ModuleStrings& modules);

}  // namespace qtlloader
