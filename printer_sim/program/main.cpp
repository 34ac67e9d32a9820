// qtl-printer-sim: a virtual QTL7300 printer on a pseudo-terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "program/options.h"
#include "program/replayer.h"
#include "program/simulator.h"
#include "qtl/version.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    qtl::sim::ProgramOptions options;
    const std::string error = qtl::sim::ParseCommandLine(args, options);
    if (!error.empty()) {
        std::fprintf(stderr, "qtl-printer-sim: %s\nTry 'qtl-printer-sim --help'.\n", error.c_str());
        return 2;
    }
    if (options.version) {
        std::printf("qtl-printer-sim %s\n", QTL_VERSION_TEXT);
        return 0;
    }
    if (options.help) {
        std::fputs(qtl::sim::UsageText().c_str(), stdout);
        return 0;
    }
    if (!options.replay.empty()) {
        return qtl::sim::RunReplay(options);
    }
    return qtl::sim::RunSimulator(options);
}
