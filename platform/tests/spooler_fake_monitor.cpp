// A stand-in for qtl-monitor in the auto-start tests: it notes how it was
// started in <runtime folder>/fake-monitor.state ("<pid> clean" when its
// standard descriptors are /dev/null and it inherited no other descriptor,
// followed by its arguments),
// then listens at the monitor's socket and accepts and drops connections.
// With QTL_FAKE_MONITOR_MODE=exit it ends before listening. It never lives
// longer than 30 s, so a failed test cannot leave it running for long.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qtl/runtime_dir.h"

namespace {

bool IsDevNull(int fd) {
    struct stat of {};
    struct stat devNull {};
    return ::fstat(fd, &of) == 0 && ::stat("/dev/null", &devNull) == 0 && S_ISCHR(of.st_mode) &&
           of.st_rdev == devNull.st_rdev;
}

// True when no descriptor above 2 is open (apart from the one that lists them).
bool NoOtherDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return false;
    }
    bool none = true;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir)) {
            none = false;
        }
    }
    ::closedir(dir);
    return none;
}

bool WriteState(const std::string& folder, bool clean, int argc, char** argv) {
    const std::string path = folder + "/fake-monitor.state";
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "%d %s", static_cast<int>(::getpid()), clean ? "clean" : "dirty");
    for (int i = 1; i < argc; ++i) {
        std::fprintf(file, " %s", argv[i]);
    }
    std::fputc('\n', file);
    return std::fclose(file) == 0 && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::alarm(30);
    const bool clean = IsDevNull(0) && IsDevNull(1) && IsDevNull(2) && NoOtherDescriptors();
    if (!WriteState(qtl::RuntimeDir(), clean, argc, argv)) {
        return 2;
    }
    const char* mode = std::getenv("QTL_FAKE_MONITOR_MODE");
    if (mode != nullptr && std::strcmp(mode, "exit") == 0) {
        return 3;
    }
    const std::string path = qtl::MonitorSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return 4;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        return 5;
    }
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            ::close(connection);
        }
    }
}
