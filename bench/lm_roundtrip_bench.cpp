// Round trip of a 128-byte portWrite through the client, the transport and
// the monitor into a pseudo-terminal, next to a bare Unix-socket ping-pong of
// 128 bytes measured in the same run. Prints the medians and their ratio.
//
// Usage: lm_roundtrip_bench [iterations]   (default 20000)
//
// On a machine busy with other jobs, the threads of the monitor and of the
// terminal's kernel worker compete for the processors and the figure for
// portWrite swings; pinning the run to one processor (taskset -c 0) gives
// steady figures there.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "monitor_client/lm_client.h"
#include "monitor_server.h"
#include "qtl/kernel.h"
#include "qtl/runtime_dir.h"
#include "qtl/text.h"
#include "qtl/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSize = 128;

double MedianMicros(std::vector<double>& samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

bool ReadFully(int fd, BYTE* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::recv(fd, data + done, n - done, 0);
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Appends the round trips of `iterations` ping-pongs to `samples`.
bool PingPong(int iterations, std::vector<double>& samples) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        return false;
    }
    const qtl::UniqueFd near(pair[0]);
    const qtl::UniqueFd far(pair[1]);
    std::thread echo([fd = far.get()] {
        BYTE buffer[kSize];
        while (ReadFully(fd, buffer, kSize)) {
            if (::send(fd, buffer, kSize, MSG_NOSIGNAL) != static_cast<ssize_t>(kSize)) {
                break;
            }
        }
    });
    BYTE buffer[kSize] = {};
    for (int i = -100; i < iterations; ++i) {
        const auto start = Clock::now();
        ::send(near.get(), buffer, kSize, MSG_NOSIGNAL);
        ReadFully(near.get(), buffer, kSize);
        const auto end = Clock::now();
        if (i >= 0) {
            samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    ::shutdown(near.get(), SHUT_RDWR);
    echo.join();
    return true;
}

// Runs `rounds` rounds; each measures `perRound` ping-pongs, then
// `perRound` portWrites, so that both see the same conditions.
bool Measure(int rounds, int perRound, const std::string& slave, int master,
             std::vector<double>& pingPong, std::vector<double>& portWrite) {
    std::atomic<bool> stop{false};
    // The printer takes what it got once a millisecond: often enough that
    // the terminal's buffer (64 KiB) never fills and holds the writes up,
    // seldom enough that it does not take the processor from the two sides
    // being measured.
    std::thread printer([&] {
        std::vector<BYTE> buffer(64 * 1024);
        while (!stop.load()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && ::read(master, buffer.data(), buffer.size()) < 0) {
                break;
            }
            Sleep(1);
        }
    });

    qtl::monitor::ServerOptions options;
    options.socketPath = qtl::MonitorSocketPath();
    options.service.lookup = [&](std::u16string_view) {
        qtl::spooler::PrinterRecord record;
        record.name = u"Bench";
        record.device = qtl::Utf8ToUtf16(slave);
        return std::optional(record);
    };
    bool ok = false;
    {
        qtl::monitor::MonitorServer server(options);
        PRT prt;
        norvik::PortContextHandle h = 0;
        ok = server.Start() == ERROR_SUCCESS && norvik::BindingToLM(&prt) == ERROR_SUCCESS &&
             norvik::portConnect(&h, u"Bench", static_cast<LONG>(GetCurrentProcessId())).code ==
                 ERROR_SUCCESS &&
             norvik::portClaim(h, 10000).code == ERROR_SUCCESS;
        BYTE page[kSize];
        for (std::size_t i = 0; i < kSize; ++i) {
            page[i] = static_cast<BYTE>(i);
        }
        for (int round = 0; ok && round < rounds; ++round) {
            ok = PingPong(perRound, pingPong);
            for (int i = -100; ok && i < perRound; ++i) {
                LONG written = 0;
                const auto start = Clock::now();
                const auto outcome = norvik::portWrite(h, page, kSize, &written);
                const auto end = Clock::now();
                if (outcome.code != ERROR_SUCCESS || written != static_cast<LONG>(kSize)) {
                    std::fprintf(stderr, "portWrite failed: %u\n", outcome.code);
                    ok = false;
                } else if (i >= 0) {
                    portWrite.push_back(
                        std::chrono::duration<double, std::micro>(end - start).count());
                }
            }
        }
        if (h != 0) {
            norvik::portDisconnect(&h);
        }
        if (norvik::IsBound()) {
            norvik::ReleaseBinding();
        }
    }
    stop.store(true);
    printer.join();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;

    char folder[] = "/tmp/lm-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return 1;
    }
    const std::string events = std::string(folder) + "/events.txt";
    ::setenv("QTL_RUNTIME_DIR", folder, 1);
    ::setenv("QTL_EVENTLOG", events.c_str(), 1);

    const qtl::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char slave[128] = {};
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), slave, sizeof slave) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }

    constexpr int kRounds = 10;
    std::vector<double> pingPongSamples;
    std::vector<double> portWriteSamples;
    const bool ok = Measure(kRounds, std::max(10, iterations / kRounds), slave, master.get(),
                            pingPongSamples, portWriteSamples);
    std::remove(events.c_str());
    ::rmdir(folder);
    if (!ok || pingPongSamples.empty() || portWriteSamples.empty()) {
        std::fprintf(stderr, "the measurement failed\n");
        return 1;
    }
    const double pingPong = MedianMicros(pingPongSamples);
    const double portWrite = MedianMicros(portWriteSamples);

    std::printf("round trips of each kind:         %zu (in %d interleaved rounds)\n",
                portWriteSamples.size(), kRounds);
    std::printf("Unix-socket ping-pong, 128 bytes: %8.2f us (median)\n", pingPong);
    std::printf("portWrite round trip, 128 bytes:  %8.2f us (median)\n", portWrite);
    std::printf("ratio portWrite / ping-pong:      %8.2f (goal: at most 3)\n",
                portWrite / pingPong);
    return 0;
}
