#include "version_info.h"

#include <cstddef>

#include "carrow_module_types.h"
#include "download_verdict.h"
#include "qtl/text.h"

namespace qtlloader {

std::u16string& VersionFieldOf(VersionFields& fields, std::size_t slot) {
    return fields.byType.at(slot);
}

std::u16string& VersionFieldOf(VersionFields& fields, DLFileType type) {
    return fields.byType.at(carrow::ModuleSlotOf(type).value());
}

const std::u16string& VersionFieldOf(const VersionFields& fields, DLFileType type) {
    return fields.byType.at(carrow::ModuleSlotOf(type).value());
}

std::string& ModuleFileOf(ModuleStrings& modules, DLFileType type) {
    return modules.files.at(carrow::ModuleSlotOf(type).value());
}

const std::string& ModuleFileOf(const ModuleStrings& modules, DLFileType type) {
    return modules.files.at(carrow::ModuleSlotOf(type).value());
}

void ClearVersionFields(VersionFields& fields) {
    for (std::u16string& field : fields.byType) {
        field.assign(1, u' ');
    }
}

void SplitVersionInfo(std::string_view identifiers, VersionFields& fields, ModuleStrings& modules) {
    const std::string_view text = identifiers.substr(0, identifiers.find('\0'));
    if (text.empty()) {
        return;
    }
    for (std::size_t index = 0; index < carrow::kModuleTypeCount; ++index) {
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

        fields.byType[index] = qtl::Latin1ToUtf16(entry);
        modules.files[index] = std::string(file);
        if (row.type == DL_MOD) {
            modules.modRevision = std::string(revision);
        }
    }
}

}  // namespace qtlloader
