// carrow: the command-line tool for the QTL7300 printers.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_report.h"
#include "command_table.h"
#include "cups_hold.h"
#include "one_off_device.h"
#include "qtl/descriptor_limit.h"
#include "qtl/version.h"

namespace {

// Open files one operation needs at most: the libraries, the monitor's
// connections, the log, the history, the print queues and the pipes of a
// batch's first workers (a batch checks for the rest of its own).
constexpr int kOpenFilesNeeded = 32;

// Without room for its files carrow would fail later under a wrong name
// ("no such printer is installed"); it says so before it starts.
bool RoomForFiles(const carrow_cli::CommandLine& line) {
    const std::string shortage = qtl::DescriptorShortage(kOpenFilesNeeded);
    if (shortage.empty()) {
        return true;
    }
    const std::string advice = qtl::DescriptorAdvice();
    std::fprintf(stderr, "carrow: %s; nothing was done.\nWhat to do: %s.\n", shortage.c_str(),
                 advice.c_str());
    if (line.json) {
        std::printf("%s\n", qtl::json::JsonObject()
                                .Text("error", shortage)
                                .Text("next_step", advice)
                                .Bool("success", false)
                                .Number("exit_status", carrow_cli::kExitFailure)
                                .Serialize()
                                .c_str());
    }
    return false;
}

int Dispatch(const carrow_cli::CommandLine& line) {
    using carrow_cli::Command;
    if (line.command != Command::None) {
        carrow_cli::FinishLeftQueueHolds(line);
    }
    if (const carrow_cli::CommandEntry* entry = carrow_cli::FindCommandEntry(line.command)) {
        return entry->run(line);
    }
    std::fputs(carrow_cli::UsageText(Command::None).c_str(), stdout);
    return carrow_cli::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (carrow ... | head) must not end the tool in
    // the middle of a download; writes to it just fail.
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const carrow_cli::ParsedCommandLine parsed = carrow_cli::ParseCommandLine(args);
    const carrow_cli::CommandLine& line = parsed.line;
    if (!parsed.error.empty()) {
        const std::string command = carrow_cli::CommandName(line.command);
        std::fprintf(stderr, "carrow: %s.\nRun '%s --help' for the usage.\n", parsed.error.c_str(),
                     command.c_str());
        if (line.json) {
            std::printf("%s\n", qtl::json::JsonObject()
                                    .Text("error", parsed.error)
                                    .Bool("success", false)
                                    .Number("exit_status", carrow_cli::kExitUsage)
                                    .Serialize()
                                    .c_str());
        }
        return carrow_cli::kExitUsage;
    }
    if (line.showVersion) {
        if (line.json) {
            std::printf("%s\n", qtl::json::JsonObject()
                                    .Text("program", "carrow")
                                    .Text("version", QTL_VERSION_TEXT)
                                    .Serialize()
                                    .c_str());
        } else {
            std::printf("carrow %s\n", QTL_VERSION_TEXT);
        }
        return carrow_cli::kExitSuccess;
    }
    if (line.help) {
        std::fputs(carrow_cli::UsageText(line).c_str(), stdout);
        return carrow_cli::kExitSuccess;
    }
    if (!RoomForFiles(line)) {
        return carrow_cli::kExitFailure;
    }
    try {
        return carrow_cli::RunWithOneOffDevice(line, Dispatch);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "carrow: unexpected failure: %s.\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "carrow: unexpected failure.\n");
    }
    return carrow_cli::kExitFailure;
}
