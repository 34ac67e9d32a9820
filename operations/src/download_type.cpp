#include "download_type.h"

#include "carrow_module_types.h"

namespace qtlops {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<DLFileType> DownloadTypeFromName(std::string_view name) {
    for (const carrow::ModuleType& row : carrow::kModuleTypes) {
        if (row.Loadable() && EqualsIgnoreCase(name, row.key)) {
            return row.type;
        }
    }
    return std::nullopt;
}

std::optional<DLFileType> DownloadTypeFromPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view extension = name.substr(dot);
    for (const carrow::ModuleType& row : carrow::kModuleTypes) {
        if (row.Loadable() && EqualsIgnoreCase(extension, row.extension)) {
            return row.type;
        }
    }
    return std::nullopt;
}

std::string_view ExtensionOf(DLFileType type) {
    const carrow::ModuleType* row = carrow::FindLoadableType(type);
    return row != nullptr ? row->extension : std::string_view();
}

std::string_view NameOf(DLFileType type) {
    const carrow::ModuleType* row = carrow::FindLoadableType(type);
    return row != nullptr ? row->key : std::string_view();
}

std::string DownloadTypeList(TypeWord word, std::string_view separator, std::string_view last) {
    return carrow::ModuleTypeList(word == TypeWord::Extension ? carrow::ModuleTypeField::Extension
                                                              : carrow::ModuleTypeField::Key,
                                  carrow::ModuleTypeRows::Loadable, separator, last);
}

}  // namespace qtlops
