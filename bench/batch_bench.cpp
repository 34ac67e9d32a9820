// carrow batch on many virtual printers at once: the time of a batch that
// downloads one 256 KiB .MOD into each of 8 printers next to the time of one
// printer's download alone (measured side by side in this run), and the port
// monitor's CPU and memory while it serves 8 and 32 printers.
//
// Every printer is a qtl-printer-sim on an emulated 115200-baud line, all
// behind one qtl-monitor, in a temporary folder of their own. Runs at
// QTL_TIME_SCALE=1 (real waits and line rate) unless the variable is set; a
// whole run takes about two and a half minutes.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer_sim/testing/sim_process.h"
#include "qtl/testing/monitor_process.h"

// Each measurement builds a Bench, whose constructor points the environment at a temporary folder,
// starts the virtual printers, writes a registry naming them and then starts the monitor. Measure
// runs carrow in a child process, which inherits that environment, and brackets the run with
// readings of the monitor's /proc files, while a thread samples its memory. Error() must be
// checked before anything is measured, and WritePlan must come before a batch run. PrintMonitor
// divides the results by the number of ports.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 256 * 1024;
constexpr char kRecord[] = "$MOD$ QTL7300 FW 9.00 BENCH.MOD";

// A file that cannot be opened gives an empty text, which CpuSeconds and ResidentKiB turn into 0.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The module file: a record near its start and varied bytes.
void MakeModule(const std::string& path) {
    // Appending kRecord stops at its terminator, so the zero byte is added by hand; it keeps the
    // record apart from the varied bytes that follow.
    std::string data = std::string("bench image\n") + kRecord + '\0';
    unsigned state = 12345;
    while (data.size() < kFileSize) {
        // The fixed seed makes the same file on every run. Bits 16 to 23 are taken because the low
        // bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        data.push_back(static_cast<char>((state >> 16) & 0xFF));
    }
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // download reads it.
    std::ofstream(path, std::ios::binary) << data;
}

// Runs carrow with `args` in `folder`; its exit status.
int RunCarrow(const std::vector<std::string>& args, const std::string& folder,
              const std::string& outPath) {
    std::vector<std::string> texts = {CARROW_PROGRAM};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        // The pointers refer into `texts`, which must not grow or change from here until execve.
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    // The child must not write out what this process still holds.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Relative names such as plan.toml and BENCH.MOD resolve in `folder`. The child leaves
        // through _exit, so it runs none of the parent's exit handlers.
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        // Each run truncates the output of the one before it. The path must be absolute, since the
        // folder has already changed.
        std::FILE* out = std::freopen(outPath.c_str(), "w", stdout);
        std::FILE* err = std::freopen((outPath + ".err").c_str(), "w", stderr);
        (void)out;
        (void)err;
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status of 3 stays 3; a child killed by signal 9 gives 128 + 9 = 137, so a crash also
    // counts as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// CPU seconds (user + system) of a process so far.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or parentheses, so
    // counting fields starts only after the last one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Skipping the parenthesis and the space makes the first word read field 3, hence the loop's
    // start at 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    // Both fields count clock ticks: at 100 ticks a second, 150 user and 50 system ticks give 2.0
    // seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in KiB.
long ResidentKiB(pid_t pid) {
    std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The text after the six characters of the label starts with blanks, which stol skips;
            // it stops at the unit.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Printers, monitor and registry of one measurement.
class Bench {
  public:
    // On failure the constructor does not throw but leaves a text in error_; a printer that fails
    // to start also ends it before the registry is written.
    explicit Bench(std::size_t printers) {
        char name[] = "/tmp/carrow-batch-bench-XXXXXX";
        folder_ = ::mkdtemp(name) != nullptr ? name : "";
        work_ = folder_ + "/work";
        fs::create_directories(work_);
        ::setenv("QTL_REGISTRY", (folder_ + "/registry.reg").c_str(), 1);
        ::setenv("QTL_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder_ + "/state").c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder_ + "/events.log").c_str(), 1);
        std::string registry =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\"
            "Quintal Monitor]\r\n\"AutoStart\"=dword:00000000\r\n\r\n";
        for (std::size_t i = 0; i < printers; ++i) {
            const std::string sim = folder_ + "/p" + std::to_string(i);
            fs::create_directories(sim);
            sims_.push_back(std::make_unique<qtl::sim::testing::SimProcess>());
            if (!sims_.back()->Start(sim, {"--baud", "115200"})) {
                error_ = "a virtual printer did not start: " + sims_.back()->Error();
                return;
            }
            // Printer 0 becomes "Talvik Bench 0" on COM1:, printer 7 "Talvik Bench 7" on COM8:.
            // WritePlan and main spell the same names. The device path is known only once the
            // simulator runs, so the registry is written after this loop.
            registry +=
                "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\"
                "Printers\\Talvik Bench " +
                std::to_string(i) + "]\r\n\"Port\"=\"COM" + std::to_string(i + 1) +
                ":\"\r\n\"Device\"=\"" + sims_.back()->LinkPath() +
                "\"\r\n\"Attributes\"=dword:00000000\r\n\"Status\"=dword:00000000\r\n"
                "\"Model\"=\"QTL7300\"\r\n\r\n";
        }
        std::ofstream(folder_ + "/registry.reg", std::ios::binary) << registry;
        // Copied after the setenv calls, so the monitor gets the temporary registry and folders
        // too.
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            env.emplace_back(*entry);
        }
        if (!monitor_.Start(QTL_MONITOR_PATH, folder_ + "/run/tvqtllm", folder_ + "/monitor.out",
                            env)) {
            error_ = monitor_.Error();
        }
        MakeModule(work_ + "/BENCH.MOD");
    }
    // The processes stop before their folder is removed. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~Bench() {
        monitor_.Stop();
        for (auto& sim : sims_) {
            sim->Stop();
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    const std::string& Error() const { return error_; }
    const std::string& Work() const { return work_; }
    pid_t MonitorPid() const { return monitor_.Pid(); }
    std::size_t Received(std::size_t i) const { return sims_[i]->Received().size(); }

    // For two printers the first line is printers = ["Talvik Bench 0", "Talvik Bench 1"].
    // `printers` must not exceed the number the Bench was built with.
    void WritePlan(std::size_t printers) const {
        std::string plan = "printers = [";
        for (std::size_t i = 0; i < printers; ++i) {
            plan += std::string(i == 0 ? "" : ", ") + "\"Talvik Bench " + std::to_string(i) + "\"";
        }
        plan += "]\n[[steps]]\ndownload = \"BENCH.MOD\"\nexpect = \"verified\"\n";
        std::ofstream(work_ + "/plan.toml") << plan;
    }

  private:
    std::string folder_;
    std::string work_;
    std::vector<std::unique_ptr<qtl::sim::testing::SimProcess>> sims_;
    qtl::testing::MonitorProcess monitor_;
    std::string error_;
};

struct Measured {
    int status = -1;
    double seconds = 0;
    double monitorCpu = 0;    // CPU seconds of the monitor meanwhile
    long monitorPeakKiB = 0;  // highest resident memory seen
    long monitorIdleKiB = 0;  // before the run
};

// Runs carrow with `args` while sampling the monitor's memory.
Measured Measure(const Bench& bench, const std::vector<std::string>& args) {
    Measured measured;
    const pid_t monitor = bench.MonitorPid();
    // For a second run on the same Bench, this figure includes whatever the monitor still holds
    // from the first.
    measured.monitorIdleKiB = ResidentKiB(monitor);
    const double cpuBefore = CpuSeconds(monitor);
    std::atomic<bool> done{false};
    // Starting at the idle figure keeps the peak from ever falling below it, so the growth per
    // port is not negative.
    std::atomic<long> peak{measured.monitorIdleKiB};
    std::thread sampler([&] {
        while (!done.load()) {
            const long now = ResidentKiB(monitor);
            // Only this thread stores the peak, so a separate load and store suffice. A rise
            // shorter than the 100 ms between samples can go unseen.
            if (now > peak.load()) {
                peak.store(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto start = Clock::now();
    measured.status = RunCarrow(args, bench.Work(), bench.Work() + "/out.txt");
    // Taken before the join, which can last a whole sampling pause and would otherwise lengthen
    // the run.
    measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done.store(true);
    sampler.join();
    // The counter runs from the monitor's start, so the earlier reading is subtracted.
    measured.monitorCpu = CpuSeconds(monitor) - cpuBefore;
    measured.monitorPeakKiB = peak.load();
    return measured;
}

void PrintMonitor(const char* what, const Measured& m, std::size_t ports) {
    // With 0.8 CPU seconds in a 40 s run on 8 ports, this is 100 * 0.8 / 40 / 8 = 0.25 percent.
    const double cpuPerPort = 100.0 * m.monitorCpu / m.seconds / static_cast<double>(ports);
    const double kibPerPort =
        static_cast<double>(m.monitorPeakKiB - m.monitorIdleKiB) / static_cast<double>(ports);
    std::printf(
        "%-28s %8.2f s  monitor: %6.2f%% of a core per port, %7.1f KiB per port "
        "(resident %ld KiB idle, %ld KiB peak)\n",
        what, m.seconds, cpuPerPort, kibPerPort, m.monitorIdleKiB, m.monitorPeakKiB);
}

}  // namespace

int main() {
    // Figures appear in order with the printers' own lines on standard error.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QTL_TIME_SCALE", "1", 0);
    std::printf(
        "carrow batch: one %zu-byte .MOD into each printer, emulated 115200 baud, "
        "QTL_TIME_SCALE = %s\n\n",
        kFileSize, std::getenv("QTL_TIME_SCALE"));
    int failures = 0;
    {
        // The block ends this Bench before the next one starts, so the two monitors never share
        // the machine and the environment can be set anew.
        Bench bench(8);
        if (!bench.Error().empty()) {
            std::printf("cannot start: %s\n", bench.Error().c_str());
            return 1;
        }
        // The single download uses the same monitor and printers as the batch after it, so the two
        // times are comparable.
        const Measured alone = Measure(
            bench, {"download", "BENCH.MOD", "--printer", "Talvik Bench 0", "--json", "--quiet"});
        PrintMonitor("one printer alone", alone, 1);
        bench.WritePlan(8);
        const Measured batch = Measure(bench, {"batch", "plan.toml", "--json"});
        PrintMonitor("batch of 8 printers", batch, 8);
        if (alone.status != 0 || batch.status != 0) {
            std::printf("  a run failed: exit status %d alone, %d batch (see %s)\n", alone.status,
                        batch.status, bench.Work().c_str());
            ++failures;
        }
        // A ratio of 1 means eight printers take no longer than one; served one after another they
        // would come near 8.
        std::printf("\nbatch of 8 / one alone: %.3f (goal: at most 1.15)\n\n",
                    batch.seconds / alone.seconds);
    }
    {
        Bench bench(32);
        if (!bench.Error().empty()) {
            std::printf("cannot start: %s\n", bench.Error().c_str());
            return 1;
        }
        bench.WritePlan(32);
        const Measured batch = Measure(bench, {"batch", "plan.toml", "--json"});
        PrintMonitor("batch of 32 printers", batch, 32);
        if (batch.status != 0) {
            std::printf("  the batch failed: exit status %d\n", batch.status);
            ++failures;
        }
    }
    std::printf("\nGoal: the monitor under 1 MiB and under 2%% of a core per served port.\n");
    // The exit status reflects failed runs only; the goals are printed for the reader and not
    // checked.
    return failures == 0 ? 0 : 1;
}
