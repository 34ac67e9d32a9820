// The printer a command works with (--printer, else the default of the
// family, else its only printer), or what to type instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_status.h"
#include "qtl/spooler.h"

namespace carrow_cli {

// The printer as the table spells it; a failure says what went wrong and what
// to do, with the usage exit status when the command line must name the
// printer.
Expected<std::u16string> ChoosePrinter(const std::optional<std::string>& requested,
                                       const std::vector<qtl::spooler::PrinterRecord>& table,
                                       const std::optional<std::u16string>& defaultName,
                                       const std::string& tablePath);

}  // namespace carrow_cli
