/*
 * Holds the fixed table that ties a list position to its download type and open-file dialog
 * settings. The index is the list position, so reordering rows changes what a selection means.
 */
#include "file_types.h"

namespace qtlloader {

const std::array<FileTypeEntry, kFileTypeCount>& FileTypeEntries() {
    static const std::array<FileTypeEntry, kFileTypeCount> entries = {{
        {"Firmware file (.MOD)", DL_MOD, "MOD", "*.MOD",
         "Binary Files (*.MOD)|*.MOD|All Files (*.*)|*.*||"},
        {"Loader (.FRM)", DL_FRM, "FRM", "*.FRM",
         "Binary Files (*.FRM)|*.FRM|All Files (*.*)|*.*||"},
        {"FPGA", DL_PGA, "PGA", "*.PGA", "Binary Files (*.PGA)|*.PGA|All Files (*.*)|*.*||"},
        {"Font (.FNT)", DL_FNT, "FNT", "*.FNT", "Binary Files (*.FNT)|*.FNT|All Files (*.*)|*.*||"},
        {"Asian Font (.TBF)", DL_TBF, "TBF", "*.TBF",
         "Binary Files (*.TBF)|*.TBF|All Files (*.*)|*.*||"},
        {"MSR", DL_MSR, "MSR", "*.MSR", "Binary Files (*.MSR)|*.MSR|All Files (*.*)|*.*||"},
    }};
    return entries;
}

std::optional<FileTypeEntry> FileTypeAt(int position) {
    // Checked before the cast, since -1 would become a huge index; position 5 is the last valid
    // one and 6 gives none.
    if (position < 0 || position >= kFileTypeCount) {
        return std::nullopt;
    }
    return FileTypeEntries()[static_cast<std::size_t>(position)];
}

}  // namespace qtlloader
