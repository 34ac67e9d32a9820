// --device PATH on version, download and settings: the operation runs on the
// operation layer's temporary printer entry for that node (see
// one_off_printer.h), so that a technician with a laptop and a cable needs
// no set-up; the port is chosen as carrow printers add chooses it.
#pragma once

#include <functional>

#include "command_line.h"

namespace carrow_cli {

// Runs `dispatch` for the command; with --device through a one-off printer
// (the command's --printer then names it).
int RunWithOneOffDevice(const CommandLine& line,
                        const std::function<int(const CommandLine&)>& dispatch);

}  // namespace carrow_cli
