#include "module_identifiers.h"

#include <cstring>
#include <optional>

#include "qtl/text.h"

namespace qtlops {

using qtl::Latin1ToUtf8;

std::size_t ModuleIndexOf(DLFileType type) {
    const std::optional<std::size_t> slot = carrow::ModuleSlotOf(type);
    return slot && carrow::kModuleTypes[*slot].Loadable() ? *slot : carrow::kModuleTypeCount;
}

ModuleIdentifiers SplitIdentifiers(const char* buffer, std::size_t size) {
    ModuleIdentifiers result;
    if (buffer == nullptr) {
        return result;
    }
    const std::string_view raw(buffer, ::strnlen(buffer, size));
    result.text = Latin1ToUtf8(raw);

    // The dialog program's split; fields it does not touch stay empty.
    qtlloader::VersionFields fields;
    qtlloader::SplitVersionInfo(raw, fields, result.modules);
    for (std::size_t i = 0; i < carrow::kModuleTypeCount; ++i) {
        result.byKind[i] = qtl::Utf16ToUtf8(qtlloader::VersionFieldOf(fields, i));
    }
    return result;
}

}  // namespace qtlops
