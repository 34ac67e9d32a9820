#include "spooler_monitor_start.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "qtl/registry.h"
#include "qtl/runtime_dir.h"
#include "qtl/unique_fd.h"
#include "spooler_detached_start.h"

namespace qtl::spooler::detail {

const char* const kMonitorFromLibraryFolder = QTL_MONITOR_FROM_LIBDIR;
const char* const kMonitorFromProgramFolder = QTL_MONITOR_FROM_BINDIR;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::u16string_view kMonitorKey =
    u"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor";
constexpr const char* kProgramName = "qtl-monitor";

// Starting a process and letting it set up its socket takes real time that
// has nothing to do with the system's scaled waits: these bounds are real.
constexpr milliseconds kStartLimit{5000};
constexpr milliseconds kFirstPause{5};
constexpr milliseconds kLongestPause{100};

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool AutoStartDisabled() {
    const registry::Hive hive = registry::Load();
    const registry::Key* key = hive.FindKey(kMonitorKey);
    const registry::Value* value = key != nullptr ? key->FindValue(u"AutoStart") : nullptr;
    return value != nullptr && registry::AsDword(*value) == DWORD{0};
}

// The folder of the shared library (or program) that holds this code.
std::string FolderOfThisCode() {
    Dl_info info{};
    std::string file;
    if (::dladdr(reinterpret_cast<void*>(&MonitorListening), &info) != 0 &&
        info.dli_fname != nullptr && info.dli_fname[0] == '/') {
        file = info.dli_fname;
    } else {
        // The main program may be named as it was started (a relative name).
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length <= 0) {
            return {};
        }
        file.assign(buffer, static_cast<std::size_t>(length));
    }
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string{} : file.substr(0, slash);
}

// Whether the started monitor's process has ended; waits up to `pause` for it.
// Without a process descriptor it just pauses.
bool EndedWithin(int processFd, milliseconds pause) {
    if (processFd < 0) {
        std::this_thread::sleep_for(pause);
        return false;
    }
    pollfd pfd{processFd, POLLIN, 0};
    return ::poll(&pfd, 1, static_cast<int>(pause.count())) > 0;
}

// Waits with growing pauses until the monitor listens, its process ends or
// the deadline passes.
MonitorStart WaitUntilListening(pid_t pid, Clock::time_point deadline) {
    // A process descriptor tells when the process ends (it is not our child,
    // so it cannot be waited for); kernels without one give -1.
    const UniqueFd processFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    MonitorStart outcome = MonitorStart::NotListening;
    milliseconds pause = kFirstPause;
    for (;;) {
        if (MonitorListening()) {
            outcome = MonitorStart::Started;
            break;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (EndedWithin(processFd.get(), std::min(pause, left))) {
            // It may have ended because another monitor took the socket first.
            if (MonitorListening()) {
                outcome = MonitorStart::Started;
            }
            break;
        }
        pause = std::min(pause * 2, kLongestPause);
    }
    return outcome;
}

}  // namespace

bool MonitorListening() {
    const std::string path = MonitorSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        return false;
    }
    const int result =
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A full backlog (EAGAIN) still means that something listens there.
    return result == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

std::string FindMonitorProgram(const char* configured, const std::string& besideFolder,
                               const char* searchPath) {
    if (configured != nullptr && *configured != '\0') {
        // A relative name would start whatever program of that name lies in
        // the caller's current folder: only an absolute path is taken.
        return configured[0] == '/' ? std::string(configured) : std::string();
    }
    if (!besideFolder.empty()) {
        const std::string beside = besideFolder + "/" + kProgramName;
        if (IsExecutableFile(beside)) {
            return beside;
        }
        for (const char* relative : {kMonitorFromLibraryFolder, kMonitorFromProgramFolder}) {
            const std::string installed = besideFolder + "/" + relative + "/" + kProgramName;
            if (IsExecutableFile(installed)) {
                return installed;
            }
        }
    }
    std::string_view folders = searchPath != nullptr ? searchPath : "";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
        // Empty and relative entries would make the result depend on the
        // caller's working folder: they are passed over.
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        std::string candidate(folder);
        candidate += '/';
        candidate += kProgramName;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

MonitorStart EnsureMonitorRunning() {
    // One start at a time: a second caller finds the first one's monitor.
    static std::mutex startLock;
    const std::lock_guard<std::mutex> hold(startLock);
    if (MonitorListening()) {
        return MonitorStart::AlreadyRunning;
    }
    if (AutoStartDisabled()) {
        return MonitorStart::Disabled;
    }
    const std::string program =
        FindMonitorProgram(std::getenv("QTL_MONITOR"), FolderOfThisCode(), std::getenv("PATH"));
    if (program.empty()) {
        return MonitorStart::NoProgram;
    }
    if (!IsExecutableFile(program)) {
        return MonitorStart::StartFailed;
    }
    const Clock::time_point deadline = Clock::now() + kStartLimit;
    // Started on demand, it ends by itself after its idle time without clients.
    const DetachedStart start = StartDetached(program, {"--idle-exit"}, deadline);
    if (start.pid < 0) {
        return MonitorStart::StartFailed;
    }
    return WaitUntilListening(start.pid, deadline);
}

}  // namespace qtl::spooler::detail
