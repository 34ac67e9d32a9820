// The port monitor (qtl-monitor) under hostile clients: its resident memory
// at rest, with 300 half-open connections (half a header each) and with 248
// connections that announce a 1 MiB write and send 20 bytes, and how long a
// well-behaved client then waits to be served (refused with "too many
// connections" until the frame time limit closes the hostile ones).
//
// Usage: monitor_hostile_bench   (QTL_TIME_SCALE scales the monitor's limit;
//                                 default 1: a frame time limit of 5 s)
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qtl/lm_transport.h"
#include "qtl/testing/monitor_process.h"
#include "qtl/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::vector<BYTE> Header(std::uint32_t length, std::uint16_t procedure) {
    std::vector<BYTE> out(qtl::lm::kHeaderSize);
    qtl::lm::EncodeHeader({length, procedure, qtl::lm::kProtocolVersion}, out.data());
    return out;
}

// A child that opens `count` connections from processes of `perProcess`
// connections each (the monitor's limit per process is 32) and sends the
// bytes on each; it waits to be killed.
std::vector<pid_t> Hostile(const std::string& socket, int count, int perProcess,
                           const std::vector<BYTE>& bytes) {
    std::vector<pid_t> children;
    for (int done = 0; done < count; done += perProcess) {
        const int here = std::min(perProcess, count - done);
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0; i < here; ++i) {
                DWORD error = 0;
                const int fd = qtl::lm::ConnectToMonitor(socket, error);
                if (fd >= 0) {
                    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
            }
            for (;;) {
                ::pause();
            }
        }
        children.push_back(child);
    }
    return children;
}

void KillAll(std::vector<pid_t>& children) {
    for (const pid_t child : children) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    children.clear();
}

// Seconds until a fresh connection gets a reply of its own (not a refusal).
double SecondsUntilServed(const std::string& socket, int& refusals) {
    const auto start = Clock::now();
    refusals = 0;
    for (;;) {
        DWORD error = 0;
        const qtl::UniqueFd connection(qtl::lm::ConnectToMonitor(socket, error));
        const int fd = connection.get();
        std::vector<BYTE> request;
        qtl::lm::EncodeClaimRequest(request, 1, 0);
        qtl::lm::SendAll(fd, request);
        qtl::lm::FrameReader reader;
        qtl::lm::FrameHeader header;
        std::span<const BYTE> body;
        const auto status = reader.Read(fd, qtl::lm::MaxReplyBody, header, body);
        if (status == qtl::lm::FrameReader::Status::kFrame &&
            header.procedure == qtl::lm::kPortClaim) {
            return std::chrono::duration<double>(Clock::now() - start).count();
        }
        ++refusals;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int main() {
    char folder[] = "/tmp/qtl-hostile-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("QTL_RUNTIME_DIR", folder, 1);
    ::setenv("QTL_EVENTLOG", (std::string(folder) + "/events.txt").c_str(), 1);
    ::setenv("QTL_REGISTRY", (std::string(folder) + "/registry.reg").c_str(), 1);
    const std::string socket = std::string(folder) + "/tvqtllm";
    qtl::testing::MonitorProcess monitor;
    if (!monitor.Start(QTL_MONITOR_PATH, socket, std::string(folder) + "/monitor.out")) {
        std::fprintf(stderr, "%s\n", monitor.Error().c_str());
        return 1;
    }
    const pid_t pid = monitor.Pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("qtl-monitor at rest:                         %6ld KiB resident\n",
                ResidentKiB(pid));

    struct Load {
        const char* name;
        int count;
        std::vector<BYTE> bytes;
    };
    std::vector<BYTE> inflated = Header(8 + 4 + 1024 * 1024, qtl::lm::kPortWrite);
    inflated.resize(inflated.size() + 20, 0x41);
    const std::vector<BYTE> halfHeader(4, 0x0C);
    const Load loads[] = {
        {"300 half-open connections", 300, halfHeader},
        {"248 x 1 MiB announced, 20 bytes sent", 248, inflated},
    };
    for (const Load& load : loads) {
        auto children = Hostile(socket, load.count, 25, load.bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::printf("%-44s %6ld KiB resident\n", load.name, ResidentKiB(pid));
        int refusals = 0;
        const double seconds = SecondsUntilServed(socket, refusals);
        std::printf("  a well-behaved client served after %.2f s (%d refusals before)\n", seconds,
                    refusals);
        KillAll(children);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::printf("qtl-monitor afterwards:                      %6ld KiB resident\n",
                ResidentKiB(pid));
    monitor.Stop();
    for (const char* name : {"/events.txt", "/monitor.out", "/registry.reg"}) {
        std::remove((std::string(folder) + name).c_str());
    }
    ::rmdir(folder);
    return 0;
}
