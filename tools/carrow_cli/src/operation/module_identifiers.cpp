/*
 * Turns the printer's identifier buffer into UTF-8 texts, one for each module type, and gives the
 * place of a download type in that order. The splitting itself is left to
 * qtlloader::SplitVersionInfo, whose UTF-16 fields are then copied across.
 */
#include "module_identifiers.h"

#include <cstring>

#include "qtl/text.h"

namespace carrow_cli {

namespace {

std::string Latin1ToUtf8(std::string_view text) {
    return qtl::Utf16ToUtf8(qtl::Latin1ToUtf16(text));
}

}  // namespace

std::size_t ModuleIndexOf(DLFileType type) {
    switch (type) {
        case DL_MOD:
            return 0;
        case DL_FRM:
            return 1;
        case DL_FNT:
            return 2;
        case DL_TBF:
            return 3;
        // Index 4 is passed over: it belongs to the bootstrap entry, which no download type here
        // maps to.
        case DL_PGA:
            return 5;
        case DL_MSR:
            return 6;
        default:
            return kModuleKindCount;
    }
}

ModuleIdentifiers SplitIdentifiers(const char* buffer, std::size_t size) {
    ModuleIdentifiers result;
    if (buffer == nullptr) {
        return result;
    }
    // strnlen stops at `size`, so a buffer without a zero byte is not read past its end.
    const std::string_view raw(buffer, ::strnlen(buffer, size));
    result.text = Latin1ToUtf8(raw);

    // The dialog program's split; fields it does not touch stay empty.
    qtlloader::VersionFields fields;
    qtlloader::SplitVersionInfo(raw, fields, result.modules);
    // The order must follow kModuleKinds, as both are read by the same index: index 5 is "pga"
    // there, fields.fpga here and the result for DL_PGA above.
    const std::u16string* const byKind[kModuleKindCount] = {
        &fields.firmware,  &fields.loader, &fields.fontFnt, &fields.fontTbf,
        &fields.bootStrap, &fields.fpga,   &fields.msr,
    };
    for (std::size_t i = 0; i < kModuleKindCount; ++i) {
        result.byKind[i] = qtl::Utf16ToUtf8(*byKind[i]);
    }
    return result;
}

}  // namespace carrow_cli
