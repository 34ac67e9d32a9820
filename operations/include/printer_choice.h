// Which printer an operation works with: the one the user named (looked up
// without regard to letter case, as the printer table compares names), else
// the default printer when it belongs to the family, else the family's only
// printer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qtl/spooler.h"

namespace qtlops {

// Whether a printer belongs to the family: its name begins with "Talvik"
// (letter case counts, as in the dialog program's printer list).
bool IsFamilyPrinter(std::u16string_view name);

// The family's printers of the table, in table order.
std::vector<qtl::spooler::PrinterRecord> FamilyPrinters(
    const std::vector<qtl::spooler::PrinterRecord>& table);

// Why no printer was chosen.
enum class PrinterChoiceProblem {
    None,
    NotInTable,             // the named printer is not in the table
    NoFamilyPrinter,        // nothing named, and the table holds no printer of the family
    SeveralWithoutDefault,  // nothing named, several of the family, none the default
};

struct PrinterChoice {
    std::u16string printer;  // as the table spells it; empty unless chosen
    PrinterChoiceProblem problem = PrinterChoiceProblem::None;
    // The family's printers, for a message that lists the choices.
    std::vector<qtl::spooler::PrinterRecord> family;

    bool ok() const { return problem == PrinterChoiceProblem::None; }
};

PrinterChoice ChoosePrinter(const std::optional<std::u16string>& requested,
                            const std::vector<qtl::spooler::PrinterRecord>& table,
                            const std::optional<std::u16string>& defaultName);

}  // namespace qtlops
