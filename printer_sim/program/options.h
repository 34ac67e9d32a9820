// The command line of qtl-printer-sim.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/sim_config.h"

namespace qtl::sim {

struct ProgramOptions {
    std::string link;        // symbolic link to the pseudo-terminal's slave
    std::string transcript;  // "" = no transcript
    std::string received;    // "" = no raw copy of the received bytes
    std::string replay;      // "" = the printer model; else the recording to play
    SimConfig config = DefaultSimConfig();
    bool help = false;
    bool version = false;
};

// Parses the arguments (without the program name); settings apply in the
// order given, a --config file at its place. Returns "" or what is wrong.
std::string ParseCommandLine(const std::vector<std::string>& args, ProgramOptions& options);

// One option of the command line: the parser, the --help text and a test of
// the manual page take them from this table.
struct SimOption {
    std::string_view flag;        // "--baud"
    std::string_view shortFlag;   // "-h"; empty: none
    std::string_view value;       // "N"; empty for an option that takes no value
    std::string_view settingKey;  // the setting the value goes to; empty: handled itself
    std::string_view help;        // its --help text, lines separated by '\n'
    bool fault;                   // listed under "Faults:"
};
std::span<const SimOption> SimOptions();

// The --help text.
std::string UsageText();

}  // namespace qtl::sim
