// Runs the printer model on a pseudo-terminal in real (time-scaled) time until
// SIGTERM or SIGINT.
#pragma once

#include "program/options.h"

namespace qtl::sim {

// Returns the process exit status: 0 after a stop signal, 1 when the port or
// a file cannot be set up. Reports problems on standard error.
int RunSimulator(const ProgramOptions& options);

}  // namespace qtl::sim
