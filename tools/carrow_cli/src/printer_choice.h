// Which printer a command works with: the one named with --printer (looked up
// without regard to letter case, as the printer table compares names), else
// the default printer when it belongs to the family, else the family's only
// printer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qtl/spooler.h"

namespace carrow_cli {

// Whether a printer belongs to the family: its name begins with "Talvik"
// (letter case counts, as in the dialog program's printer list).
bool IsFamilyPrinter(std::u16string_view name);

// The family's printers of the table, in table order.
std::vector<qtl::spooler::PrinterRecord> FamilyPrinters(
    const std::vector<qtl::spooler::PrinterRecord>& table);

struct PrinterChoice {
    std::u16string name;      // as the table spells it; empty when none was chosen
    std::string error;        // what went wrong and what to do
    bool usageError = false;  // the command line must name the printer
};

PrinterChoice ChoosePrinter(const std::optional<std::string>& requested,
                            const std::vector<qtl::spooler::PrinterRecord>& table,
                            const std::optional<std::u16string>& defaultName,
                            const std::string& tablePath);

}  // namespace carrow_cli
