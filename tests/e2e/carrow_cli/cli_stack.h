// carrow run as a user runs it, against a virtual printer (qtl-printer-sim)
// behind a port monitor (qtl-monitor), with a registry file, runtime folder
// and working folder of their own in a temporary folder. Time is scaled by
// the tests' QTL_TIME_SCALE.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printer_sim/testing/sim_process.h"
#include "qtl/testing/monitor_process.h"

namespace carrow_cli::testing {

// How a run of carrow ended and what it printed.
struct CliResult {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// A run of carrow followed while it runs: standard output and error arrive
// together through one pipe.
class RunningCli {
  public:
    RunningCli(pid_t pid, int outputFd) : pid_(pid), fd_(outputFd) {}
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;
    // Moved runs can be kept in a container; the source forgets the process.
    RunningCli(RunningCli&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          fd_(std::exchange(other.fd_, -1)),
          output_(std::move(other.output_)) {}
    ~RunningCli();

    // Reads until the output holds `text` after `from` (true), or until the
    // program has closed its output (false).
    bool WaitFor(std::string_view text, std::size_t from = 0);
    void Signal(int signal);
    // Reads the rest and waits for the end; the exit status as in CliResult.
    int Wait();
    const std::string& output() const { return output_; }

  private:
    bool ReadMore();

    pid_t pid_;
    int fd_;
    std::string output_;
};

class CliStack {
  public:
    CliStack();
    CliStack(const CliStack&) = delete;
    CliStack& operator=(const CliStack&) = delete;
    ~CliStack();

    // Starts the virtual printer with `simArgs` and the port monitor. The
    // registry keeps the monitor from starting itself. False with Error().
    bool Start(const std::vector<std::string>& simArgs = {});
    // Stops the monitor only (a machine where it does not run).
    void StopMonitor();
    // Ends the monitor as a crash would (SIGKILL).
    void KillMonitor();
    // Starts a new monitor (after StopMonitor or KillMonitor). False with Error().
    bool StartMonitor();

    // Runs carrow with `args` in the working folder; `env` adds or replaces
    // variables ("NAME=value").
    CliResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    RunningCli Launch(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});
    // Like Launch, with standard output and error on a pseudo-terminal of
    // `columns` columns (TERM=xterm); the output is read at its master side.
    RunningCli LaunchOnTerminal(const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}, int columns = 100);
    // `carrow printers add NAME --port PORT --device <the printer's link>`
    // with --default; true when it succeeded.
    bool AddPrinter(const std::string& name, const std::string& port = "COM1:");

    // Later runs of carrow start with at most `count` open files (soft and
    // hard limit); 0: the test's own limit.
    void LimitOpenFiles(int count) { openFilesLimit_ = count; }

    const std::string& Folder() const { return folder_; }
    // carrow's current folder (Carrow.log lies there).
    const std::string& WorkFolder() const { return work_; }
    const std::string& RegistryPath() const { return registry_; }
    const std::string& Error() const { return error_; }
    qtl::sim::testing::SimProcess& Printer() { return printer_; }

  private:
    std::vector<std::string> Environment(const std::vector<std::string>& extra) const;
    pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                int outFd, int errFd) const;

    std::string folder_;
    std::string work_;
    std::string registry_;
    std::string runtime_;
    qtl::sim::testing::SimProcess printer_;
    qtl::testing::MonitorProcess monitor_;
    std::string error_;
    int openFilesLimit_ = 0;
};

// Writes `content` to `path`.
void WriteFile(const std::string& path, const std::string& content);
using qtl::testing::ReadFileText;

}  // namespace carrow_cli::testing
