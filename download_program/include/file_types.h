// The entries of the file-type list and the open-file dialog of each, made
// from the module types that the list shows (carrow_module_types.h).
#pragma once

#include <array>
#include <optional>

#include "carrow_api.h"
#include "carrow_module_types.h"

namespace qtlloader {

struct FileTypeEntry {
    const char* text;              // entry text, at its position in the list
    DLFileType type;               // m_eFileType after the choice
    const char* defaultExtension;  // of the open-file dialog
    const char* initialName;
    const char* filter;  // "Name|pattern|Name|pattern||"
};

inline constexpr int kFileTypeCount = static_cast<int>(carrow::ListedModuleTypeCount());

// The entries that choose a file type, at their positions in the list.
const std::array<FileTypeEntry, kFileTypeCount>& FileTypeEntries();

// The entry at a list position; none without a selection.
std::optional<FileTypeEntry> FileTypeAt(int position);

}  // namespace qtlloader
