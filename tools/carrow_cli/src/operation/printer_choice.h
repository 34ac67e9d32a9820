// Which printer a command works with: the one named with --printer (looked up
// without regard to letter case, as the printer table compares names), else
// the default printer when it belongs to the family, else the family's only
// printer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_status.h"
#include "qtl/spooler.h"

namespace carrow_cli {

// Whether a printer belongs to the family: its name begins with "Talvik"
// (letter case counts, as in the dialog program's printer list).
bool IsFamilyPrinter(std::u16string_view name);

// The family's printers of the table, in table order.
std::vector<qtl::spooler::PrinterRecord> FamilyPrinters(
    const std::vector<qtl::spooler::PrinterRecord>& table);

// The printer as the table spells it; a failure says what went wrong and what
// to do, with the usage exit status when the command line must name the
// printer.
Expected<std::u16string> ChoosePrinter(const std::optional<std::string>& requested,
                                       const std::vector<qtl::spooler::PrinterRecord>& table,
                                       const std::optional<std::u16string>& defaultName,
                                       const std::string& tablePath);

}  // namespace carrow_cli
