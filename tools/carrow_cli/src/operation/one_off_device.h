// --device PATH on version, download and settings: the operation runs on a
// temporary printer entry for that node, so that a technician with a laptop
// and a cable needs no set-up. The entry lives in a private copy of the
// printer table (the line settings and the monitor's settings come along),
// served by a port monitor of its own in a private runtime folder, which is
// stopped and removed with the copy when the command ends. The user's own
// printer table is not changed.
#pragma once

#include <functional>
#include <string>

#include "command_line.h"

namespace carrow_cli {

// Runs `dispatch` for the command; with --device through a one-off printer
// (the command's --printer then names it).
int RunWithOneOffDevice(const CommandLine& line,
                        const std::function<int(const CommandLine&)>& dispatch);

// The name of the temporary printer for the node.
std::string OneOffPrinterName(const std::string& device);

}  // namespace carrow_cli
