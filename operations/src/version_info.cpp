#include "version_info.h"

#include <cstddef>

#include "carrow_module_types.h"
#include "download_verdict.h"
#include "qtl/text.h"

namespace qtlloader {

namespace {

// Where each module type's identifier goes, by the type's row in
// carrow_module_types.h.
struct ModuleSlot {
    std::u16string VersionFields::*version;
    std::string ModuleStrings::*file;  // null: not kept
};

constexpr ModuleSlot kSlots[] = {
    {&VersionFields::firmware, &ModuleStrings::modFile},
    {&VersionFields::loader, &ModuleStrings::frmFile},
    {&VersionFields::fontFnt, &ModuleStrings::fntFile},
    {&VersionFields::fontTbf, &ModuleStrings::tbfFile},
    {&VersionFields::bootStrap, nullptr},
    {&VersionFields::fpga, &ModuleStrings::pgaFile},
    {&VersionFields::msr, &ModuleStrings::msrFile},
};
static_assert(std::size(kSlots) == carrow::kModuleTypeCount, "a version field for every type");

}  // namespace

std::u16string& VersionFieldOf(VersionFields& fields, std::size_t slot) {
    return fields.*kSlots[slot].version;
}

void ClearVersionFields(VersionFields& fields) {
    for (const ModuleSlot& slot : kSlots) {
        (fields.*slot.version).assign(1, u' ');
    }
}

void SplitVersionInfo(std::string_view identifiers, VersionFields& fields, ModuleStrings& modules) {
    const std::string_view text = identifiers.substr(0, identifiers.find('\0'));
    if (text.empty()) {
        return;
    }
    for (std::size_t index = 0; index < carrow::kModuleTypeCount; ++index) {
        const ModuleSlot& slot = kSlots[index];
        const carrow::ModuleType& row = carrow::kModuleTypes[index];
        // A marker never overlaps the extension, so an identifier that is
        // there is never empty.
        const std::string found = carrow_verdict::IdentifierOfType(text, row.extension);
        if (found.empty()) {
            continue;
        }
        const std::string_view entry = found;

        const std::size_t blank = entry.rfind(' ');
        const std::string_view revision =
            blank == std::string_view::npos ? entry : entry.substr(0, blank);
        const std::string_view file =
            blank == std::string_view::npos ? std::string_view() : entry.substr(blank);

        fields.*slot.version = qtl::Latin1ToUtf16(entry);
        if (slot.file != nullptr) {
            modules.*slot.file = std::string(file);
        }
        if (row.type == DL_MOD) {
            modules.modRevision = std::string(revision);
        }
    }
}

}  // namespace qtlloader
