/*
 * Derives the file-type list and its open-file filters from carrow::kModuleTypes, once, on first
 * use. The strings are made first and stay in static storage; the entries handed out only point
 * into them.
 */
#include "file_types.h"

#include <string>

namespace qtlloader {

namespace {

// The texts behind one entry's pointers.
struct EntryTexts {
    std::string text;
    std::string defaultExtension;  // "MOD"
    std::string initialName;       // "*.MOD"
    std::string filter;            // "Binary Files (*.MOD)|*.MOD|All Files (*.*)|*.*||"
};

std::array<EntryTexts, kFileTypeCount> MakeTexts() {
    std::array<EntryTexts, kFileTypeCount> texts;
    for (const carrow::ModuleType& row : carrow::kModuleTypes) {
        // A negative position keeps a module type out of the list. The others are stored by
        // position, not by table order, and the index is unchecked, so positions must stay below
        // kFileTypeCount.
        if (row.listPosition < 0) {
            continue;
        }
        // Drops the leading dot: ".MOD" gives "MOD", and from it the pattern "*.MOD".
        const std::string extension(row.extension.substr(1));
        const std::string pattern = "*." + extension;
        texts[static_cast<std::size_t>(row.listPosition)] = {
            std::string(row.listText), extension, pattern,
            "Binary Files (" + pattern + ")|" + pattern + "|All Files (*.*)|*.*||"};
    }
    return texts;
}

}  // namespace

const std::array<FileTypeEntry, kFileTypeCount>& FileTypeEntries() {
    // Has to be static and set up before the entries, which keep c_str() pointers into it. Moving
    // or changing these strings later would leave those pointers dangling.
    static const std::array<EntryTexts, kFileTypeCount> texts = MakeTexts();
    static const std::array<FileTypeEntry, kFileTypeCount> entries = [] {
        std::array<FileTypeEntry, kFileTypeCount> made{};
        for (const carrow::ModuleType& row : carrow::kModuleTypes) {
            if (row.listPosition < 0) {
                continue;
            }
            const auto at = static_cast<std::size_t>(row.listPosition);
            made[at] = {texts[at].text.c_str(), row.type, texts[at].defaultExtension.c_str(),
                        texts[at].initialName.c_str(), texts[at].filter.c_str()};
        }
        return made;
    }();
    return entries;
}

// A list without a selection reports -1 and gets nullopt, as does a position of 6 or more. The
// returned copy's pointers stay valid, since the texts behind them are static.
std::optional<FileTypeEntry> FileTypeAt(int position) {
    if (position < 0 || position >= kFileTypeCount) {
        return std::nullopt;
    }
    return FileTypeEntries()[static_cast<std::size_t>(position)];
}

}  // namespace qtlloader
