#include "version_info.h"

#include <cstddef>

#include "qtl/text.h"

namespace qtlloader {

namespace {

constexpr std::string_view kMarker = "$MOD$";
// The marker and the one separator character behind it.
constexpr std::size_t kMarkerAndSeparator = kMarker.size() + 1;

struct ModuleSlot {
    std::string_view extension;
    std::u16string VersionFields::*version;
    std::string ModuleStrings::*file;  // null: not kept
};

constexpr ModuleSlot kSlots[] = {
    {".MOD", &VersionFields::firmware, &ModuleStrings::modFile},
    {".FRM", &VersionFields::loader, &ModuleStrings::frmFile},
    {".FNT", &VersionFields::fontFnt, &ModuleStrings::fntFile},
    {".TBF", &VersionFields::fontTbf, &ModuleStrings::tbfFile},
    {".BST", &VersionFields::bootStrap, nullptr},
    {".PGA", &VersionFields::fpga, &ModuleStrings::pgaFile},
    {".MSR", &VersionFields::msr, &ModuleStrings::msrFile},
};

}  // namespace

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
    for (const ModuleSlot& slot : kSlots) {
        const std::size_t extension = text.find(slot.extension);
        if (extension == std::string_view::npos) {
            continue;
        }
        const std::size_t marker = text.rfind(kMarker, extension);
        if (marker == std::string_view::npos) {
            continue;
        }
        // A marker never overlaps the extension, so the entry is never empty.
        const std::size_t begin = marker + kMarkerAndSeparator;
        const std::size_t end = extension + slot.extension.size();
        const std::string_view entry = text.substr(begin, end > begin ? end - begin : 0);

        const std::size_t blank = entry.rfind(' ');
        const std::string_view revision =
            blank == std::string_view::npos ? entry : entry.substr(0, blank);
        const std::string_view file =
            blank == std::string_view::npos ? std::string_view() : entry.substr(blank);

        fields.*slot.version = qtl::Latin1ToUtf16(entry);
        if (slot.file != nullptr) {
            modules.*slot.file = std::string(file);
        }
        if (slot.extension == ".MOD") {
            modules.modRevision = std::string(revision);
        }
    }
}

}  // namespace qtlloader
