// The command line of qtl-printer-sim.
#pragma once

#include <string>
#include <vector>

#include "printer_sim/model/sim_config.h"

namespace qtl::sim {

struct ProgramOptions {
    std::string link;        // symbolic link to the pseudo-terminal's slave
    std::string transcript;  // "" = no transcript
    std::string received;    // "" = no raw copy of the received bytes
    SimConfig config = DefaultSimConfig();
    bool help = false;
    bool version = false;
};

// Parses the arguments (without the program name); settings apply in the
// order given, a --config file at its place. Returns "" or what is wrong.
std::string ParseCommandLine(const std::vector<std::string>& args, ProgramOptions& options);

// The --help text.
std::string UsageText();

}  // namespace qtl::sim
