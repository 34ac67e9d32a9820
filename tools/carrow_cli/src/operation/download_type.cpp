/*
 * Maps download types to their short names and file extensions and back, all through the one table
 * kTypes. Each lookup walks the table from the front, and text must match in full, with ASCII case
 * ignored. An unknown name or path gives nullopt, and a type that is not in the table gives an
 * empty view.
 */
#include "download_type.h"

#include <array>

namespace carrow_cli {

namespace {

struct DownloadType {
    DLFileType type;
    std::string_view name;
    std::string_view extension;
};

// A type added here is known to all four lookups at once. The views refer to string literals, so
// what the lookups return stays valid for the whole run.
constexpr std::array<DownloadType, 6> kTypes{{
    {DL_MOD, "mod", ".MOD"},
    {DL_FRM, "frm", ".FRM"},
    {DL_FNT, "fnt", ".FNT"},
    {DL_TBF, "tbf", ".TBF"},
    {DL_PGA, "pga", ".PGA"},
    {DL_MSR, "msr", ".MSR"},
}};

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
    for (const DownloadType& entry : kTypes) {
        if (EqualsIgnoreCase(name, entry.name)) {
            return entry.type;
        }
    }
    return std::nullopt;
}

std::optional<DLFileType> DownloadTypeFromPath(std::string_view path) {
    // The folders are cut off first, so that a dot in a folder name is not taken for the start of
    // an extension: "/v1.2/FONT" leaves "FONT" and gives nullopt, while "/v1.2/a.b.fnt" leaves
    // ".fnt" and gives DL_FNT.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view extension = name.substr(dot);
    for (const DownloadType& entry : kTypes) {
        if (EqualsIgnoreCase(extension, entry.extension)) {
            return entry.type;
        }
    }
    return std::nullopt;
}

std::string_view ExtensionOf(DLFileType type) {
    for (const DownloadType& entry : kTypes) {
        if (entry.type == type) {
            return entry.extension;
        }
    }
    return {};
}

std::string_view NameOf(DLFileType type) {
    for (const DownloadType& entry : kTypes) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return {};
}

}  // namespace carrow_cli
