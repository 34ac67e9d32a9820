// A stand-in for qtl-monitor, started on demand in place of it, that plays a
// monitor retiring on its idle time right after a client found it listening.
//
// Every start appends its process id to <runtime folder>/monitor-starts. The
// first start listens at the monitor's socket with room for one queued
// connection, waits until the start check's probe is queued there (and never
// accepts it, so the queue stays full), then takes its socket away and ends,
// as a retiring monitor does. A client's connection made meanwhile waits for
// room, and looks the socket up again when the listener ends: it finds
// nothing, whatever the order. Later starts run the real monitor (given at
// build time) with the same arguments. The first start says "listening" on
// its standard output once it listens.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qtl/runtime_dir.h"
#include "qtl/unique_fd.h"

namespace {

// How long the first start waits for the probe, in real ms: a failed test
// must not leave it behind for long.
constexpr int kProbeWaitMs = 30000;

// Notes this start; true for the first one. Starts come one at a time (the
// client starts a monitor under a lock and waits for it).
bool NoteStart(const std::string& folder) {
    const std::string path = folder + "/monitor-starts";
    const qtl::UniqueFd file(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) {
        return false;
    }
    struct stat before {};
    const bool first = ::fstat(file.get(), &before) == 0 && before.st_size == 0;
    const std::string line = std::to_string(::getpid()) + "\n";
    return ::write(file.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
           first;
}

int RetireAfterTheProbe() {
    const std::string path = qtl::MonitorSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return 4;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const qtl::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A backlog of 0 queues one connection: the probe fills it.
    if (!listener ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 0) != 0) {
        return 5;
    }
    // For a test that starts this program itself as the monitor already
    // running (started on demand, its output goes nowhere).
    (void)!::write(STDOUT_FILENO, "listening\n", 10);
    pollfd queued{listener.get(), POLLIN, 0};
    const int ready = ::poll(&queued, 1, kProbeWaitMs);
    // Gone from the folder first, then closed, as the monitor retires.
    ::unlink(path.c_str());
    return ready == 1 ? 0 : 6;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = qtl::RuntimeDir();
    if (folder.empty()) {
        return 2;
    }
    if (NoteStart(folder)) {
        return RetireAfterTheProbe();
    }
    static char program[] = QTL_MONITOR_PATH;
    argv[0] = program;
    (void)argc;
    ::execv(program, argv);
    return 127;
}
