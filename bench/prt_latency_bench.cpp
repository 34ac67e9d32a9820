// Measures the device handler on a pseudo-terminal played by this program,
// with the port monitor served in-process, at the real pace (no time scale):
//  (a) the latency from the printer sending an answer to PrtRead returning it
//      while a PrtRead waits: median and 99th percentile;
//  (b) the CPU time used by a claimed, idle handle (read thread plus monitor)
//      over 10 s of silence.
// Goals: (a) at most WaitTimeRead + 5 ms at the 99th percentile; (b) under
// 10 ms of CPU in 10 s.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "monitor_server.h"
#include "prt_api.h"
#include "qtl/registry.h"
#include "qtl/runtime_dir.h"
#include "qtl/spooler.h"
#include "qtl/unique_fd.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    char folder[] = "/tmp/prt-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = folder;
    setenv("QTL_REGISTRY", (root + "/registry.reg").c_str(), 1);
    setenv("QTL_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("QTL_EVENTLOG", (root + "/events.txt").c_str(), 1);
    unsetenv("QTL_TIME_SCALE");

    const qtl::UniqueFd masterFd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    const int master = masterFd.get();
    char slave[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, slave, sizeof slave) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    qtl::spooler::PrinterRecord printer{
        u"Talvik Bench", u"COM1:", std::u16string(slave, slave + std::strlen(slave)), 0, 0,
        u"QTL7300"};
    qtl::spooler::AddPrinter(printer, true);
    qtl::EnsureRuntimeDir();
    qtl::monitor::ServerOptions options;
    options.socketPath = qtl::MonitorSocketPath();
    options.service.lookup = [](std::u16string_view name) {
        return qtl::spooler::FindPrinter(name);
    };
    qtl::monitor::MonitorServer server(options);
    if (server.Start() != 0) {
        std::fprintf(stderr, "the monitor could not start\n");
        return 1;
    }

    PRTHANDLE handle = nullptr;
    if (PrtOpenW(&handle, u"Talvik Bench") != 0 || PrtClaim(handle, 10000) != 0) {
        std::fprintf(stderr, "the printer could not be opened and claimed\n");
        return 1;
    }

    // (a) latency with a waiting PrtRead.
    constexpr int kSamples = 300;
    std::vector<double> latencies;
    std::atomic<long long> sentAt{0};
    std::thread reader([&] {
        for (int i = 0; i < kSamples; ++i) {
            DWORD type = 0, count = 2, length = 0;
            LONG params[2];
            if (PrtRead(handle, 5000, &type, params, &count, nullptr, &length) != 0) {
                continue;
            }
            const auto now = Clock::now().time_since_epoch().count();
            latencies.push_back(static_cast<double>(now - sentAt.load()) / 1e6);
        }
    });
    for (int i = 0; i < kSamples; ++i) {
        // Let the reader get into its wait, at a random phase of the poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + (i * 37) % 90));
        sentAt = Clock::now().time_since_epoch().count();
        if (write(master, "\x1b\x07L", 3) != 3) {
            break;
        }
    }
    reader.join();
    std::sort(latencies.begin(), latencies.end());
    const DWORD waitTimeRead = norvik::GlobalSettings().waitTimeRead;
    if (!latencies.empty()) {
        const double median = latencies[latencies.size() / 2];
        const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        std::printf(
            "(a) answer-to-PrtRead latency over %zu answers: median %.1f ms, "
            "99th percentile %.1f ms (goal: at most %u + 5 ms) %s\n",
            latencies.size(), median, p99, waitTimeRead,
            p99 <= waitTimeRead + 5.0 ? "MET" : "MISSED");
    }

    // (b) CPU of an idle claimed handle.
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double used = (CpuSeconds() - before) * 1000.0;
    std::printf("(b) CPU used by an idle claimed handle in 10 s: %.2f ms (goal: under 10 ms) %s\n",
                used, used < 10.0 ? "MET" : "MISSED");

    PrtClose(&handle);
    server.Stop();
    std::filesystem::remove_all(root);
    return 0;
}
