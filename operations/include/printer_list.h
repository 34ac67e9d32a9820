// The printer list: the family's printers, with the remembered one chosen.
#pragma once

#include <string>
#include <vector>

namespace qtlloader {

// Printers of the family have names that begin with this (letter case counts).
inline constexpr char16_t kFamilyPrefix[] = u"Talvik";

struct PrinterListContent {
    std::vector<std::u16string> entries;  // in the system's order
    int selected = -1;                    // -1 when the list is empty
};

// Keeps the names that begin with "Talvik"; selects the one equal to
// `remembered` (exactly, letter case included), else the first. Without a
// default printer the list stays empty.
PrinterListContent BuildPrinterList(const std::vector<std::u16string>& names,
                                    bool hasDefaultPrinter, const std::u16string& remembered);

}  // namespace qtlloader
