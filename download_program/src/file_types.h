// The entries of the file-type list and the open-file dialog of each.
#pragma once

#include <array>
#include <optional>

#include "carrow_api.h"

namespace qtlloader {

struct FileTypeEntry {
    const char* text;              // entry text, at its position in the list
    DLFileType type;               // m_eFileType after the choice
    const char* defaultExtension;  // of the open-file dialog
    const char* initialName;
    const char* filter;  // "Name|pattern|Name|pattern||"
};

inline constexpr int kFileTypeCount = 6;

// The six entries that choose a file type, positions 0 to 5.
const std::array<FileTypeEntry, kFileTypeCount>& FileTypeEntries();

// The entry at a list position; none without a selection.
std::optional<FileTypeEntry> FileTypeAt(int position);

}  // namespace qtlloader
