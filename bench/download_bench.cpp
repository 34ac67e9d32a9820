// Downloads a 1 MiB firmware module into the virtual printer through the
// port monitor, on an emulated 115200-baud line and on an unthrottled line,
// each without and with the monitor recording the session, and prints the
// total time next to its lower bound (the fixed waits of the download plus
// the bytes divided by the line rate) and the recorded run's time against
// the run without recording.
//
// Runs at QTL_TIME_SCALE=1 (real waits) unless the variable is set; a whole
// run takes about five minutes.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "carrow_stack.h"
#include "qtl/time_scale.h"
#include "session_recording.h"

namespace {

using carrow::e2e::Carrow;
using carrow::e2e::Stack;

constexpr std::size_t kFileSize = 1024 * 1024;
// Fixed waits of a module download over a serial port (system ms): entering
// load mode 2000 + 2000; after the load command 1000 + 2000; after the first
// page 2000; before the identifiers 8000; at the end 5000.
constexpr double kFixedWaitsMs = 2000 + 2000 + 1000 + 2000 + 2000 + 8000 + 5000;
// Bytes on the line: enter command, load command, the file, leave command.
constexpr double kLineBytes = 4 + 7 + kFileSize + 3;

struct Line {
    const char* name;
    unsigned baud;  // 0: unthrottled
    bool recorded;  // the monitor records the session into a file
};

}  // namespace

int main() {
    setenv("QTL_TIME_SCALE", "1", 0);
    const double scale = qtl::TimeScale();
    const std::u16string file = carrow::e2e::MakeFile("bench.mod", kFileSize);
    std::printf("Download of a %zu-byte .MOD over \"COM1:\" into qtl-printer-sim via qtl-monitor\n",
                kFileSize);
    std::printf("QTL_TIME_SCALE = %g\n\n", scale);
    std::printf("%-24s %8s %10s %10s %8s %10s\n", "line", "result", "total s", "bound s", "ratio",
                "recorded");

    int failures = 0;
    double unrecorded = 0;
    int run = 0;
    for (const Line line :
         {Line{"115200 baud", 115200, false}, Line{"115200 baud, recorded", 115200, true},
          Line{"unthrottled", 0, false}, Line{"unthrottled, recorded", 0, true}}) {
        Stack stack;
        std::vector<std::string> args;
        if (line.baud != 0) {
            args = {"--baud", std::to_string(line.baud)};
        }
        if (!stack.Start(args)) {
            std::printf("%-20s cannot start: %s\n", line.name, stack.Error().c_str());
            ++failures;
            continue;
        }
        std::u16string printer(carrow::e2e::kComPrinter);
        operations::SessionRecording recording;
        if (line.recorded) {
            operations::RecordingRequest request;
            request.path =
                carrow::e2e::ProcessFolder() + "/bench-" + std::to_string(++run) + ".script";
            request.printer = printer;
            request.operation = "download";
            request.tool = "download_bench";
            if (const std::string problem = recording.Begin(request); !problem.empty()) {
                std::printf("%-24s %s\n", line.name, problem.c_str());
                ++failures;
                continue;
            }
        }
        char ids[QTL_VERSION_BUFFER_SIZE] = {};
        const auto start = std::chrono::steady_clock::now();
        const DWORD result = Carrow().Download(printer.data(), file.c_str(), DL_MOD, ids);
        const double total =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        recording.End();
        const std::size_t received = stack.Received().size();
        stack.Stop();

        const double lineSeconds = line.baud != 0 ? kLineBytes * 10 / line.baud : 0.0;
        const double bound = kFixedWaitsMs * scale / 1000 + lineSeconds * scale;
        if (line.recorded) {
            std::printf("%-24s %8u %10.2f %10.2f %8.3f %10.4f\n", line.name, result, total, bound,
                        total / bound, total / unrecorded);
        } else {
            unrecorded = total;
            std::printf("%-24s %8u %10.2f %10.2f %8.3f\n", line.name, result, total, bound,
                        total / bound);
        }
        if (result != 0 || received != static_cast<std::size_t>(kLineBytes)) {
            std::printf("  the download failed: result %u, %zu of %.0f bytes received\n", result,
                        received, kLineBytes);
            ++failures;
        }
    }
    std::printf(
        "\nGoals: total at most 1.05 times the bound on the 115200-baud line; a recorded run "
        "at most 1.01 times the same run without recording (column \"recorded\").\n");
    return failures == 0 ? 0 : 1;
}
