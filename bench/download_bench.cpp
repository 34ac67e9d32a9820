// Downloads a 1 MiB firmware module into the virtual printer through the
// port monitor, on an emulated 115200-baud line and on an unthrottled line,
// and prints the total time next to its lower bound: the fixed waits of the
// download plus the bytes divided by the line rate.
//
// Runs at QTL_TIME_SCALE=1 (real waits) unless the variable is set; a whole
// run takes about two and a half minutes.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "carrow_stack.h"
#include "qtl/time_scale.h"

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
};

}  // namespace

int main() {
    setenv("QTL_TIME_SCALE", "1", 0);
    const double scale = qtl::TimeScale();
    const std::u16string file = carrow::e2e::MakeFile("bench.mod", kFileSize);
    std::printf("Download of a %zu-byte .MOD over \"COM1:\" into qtl-printer-sim via qtl-monitor\n",
                kFileSize);
    std::printf("QTL_TIME_SCALE = %g\n\n", scale);
    std::printf("%-20s %10s %12s %12s %8s\n", "line", "result", "total s", "bound s", "ratio");

    int failures = 0;
    for (const Line line : {Line{"115200 baud", 115200}, Line{"unthrottled", 0}}) {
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
        char ids[QTL_VERSION_BUFFER_SIZE] = {};
        const auto start = std::chrono::steady_clock::now();
        const DWORD result = Carrow().Download(printer.data(), file.c_str(), DL_MOD, ids);
        const double total =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::size_t received = stack.Received().size();
        stack.Stop();

        const double lineSeconds = line.baud != 0 ? kLineBytes * 10 / line.baud : 0.0;
        const double bound = kFixedWaitsMs * scale / 1000 + lineSeconds * scale;
        std::printf("%-20s %10u %12.2f %12.2f %8.3f\n", line.name, result, total, bound,
                    total / bound);
        if (result != 0 || received != static_cast<std::size_t>(kLineBytes)) {
            std::printf("  the download failed: result %u, %zu of %.0f bytes received\n", result,
                        received, kLineBytes);
            ++failures;
        }
    }
    std::printf("\nGoal: total at most 1.05 times the bound on the 115200-baud line.\n");
    return failures == 0 ? 0 : 1;
}
