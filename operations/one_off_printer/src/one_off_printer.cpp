#include "one_off_printer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "qtl/devices/node_access.h"
#include "qtl/registry.h"
#include "qtl/runtime_dir.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
#include "qtl/unique_fd.h"

namespace qtlops {

namespace {

constexpr char16_t kMonitorKey[] =
    u"System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor";

// How long the private monitor may take to stop (real milliseconds).
constexpr int kMonitorStopMs = 5000;

std::string TempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
}

// The process that listens at the monitor's socket, or 0.
pid_t ListeningMonitor(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        return 0;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const qtl::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return 0;
    }
    pid_t pid = 0;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
            peer.uid == ::getuid()) {
            pid = peer.pid;
        }
    }
    return pid;
}

// Ends the private monitor and waits until it has gone, so that the device
// is free afterwards.
void StopMonitor(const std::string& socketPath) {
    const pid_t pid = ListeningMonitor(socketPath);
    if (pid <= 0) {
        return;
    }
    const qtl::UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (::kill(pid, SIGTERM) != 0 || !pidFd) {
        return;
    }
    pollfd gone{pidFd.get(), POLLIN, 0};
    while (::poll(&gone, 1, kMonitorStopMs) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::string OneOffPrinterName(const std::string& device) {
    return "Talvik on " + device;
}

OneOffPrinter::~OneOffPrinter() {
    if (folder_.empty()) {
        return;
    }
    StopMonitor(qtl::MonitorSocketPath());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

OneOffPrinter::Prepared OneOffPrinter::Prepare(const std::string& device, const std::string& port) {
    Prepared prepared;
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) {
        prepared.problem = Problem::NoDevice;
        prepared.message =
            "the device " + device + " does not exist: " + std::strerror(errno) + ".";
        return prepared;
    }
    const qtl::devices::NodeOwnership ownership = qtl::devices::ReadOwnership(device);
    const qtl::devices::AccessVerdict verdict = qtl::devices::CheckAccess(device, ownership);
    if (!verdict.mayOpen) {
        prepared.problem = Problem::NoAccess;
        prepared.message = qtl::devices::AccessDeniedAdvice(device, ownership, verdict);
        return prepared;
    }
    std::string pattern = TempRoot() + "/carrow-device-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        prepared.problem = Problem::PrivateTable;
        prepared.message = "cannot make a private folder in " + TempRoot() + ": " +
                           std::strerror(errno) + ".\nSet TMPDIR to a folder you may write.";
        return prepared;
    }
    folder_ = pattern;
    const std::string table = folder_ + "/registry.reg";
    std::error_code copyError;
    const std::string original = qtl::registry::FilePath();
    if (std::filesystem::exists(original, copyError)) {
        std::filesystem::copy_file(original, table, copyError);
        // An unreadable table leaves the copy empty: the one-off printer
        // needs nothing of it.
    }
    ::setenv("QTL_REGISTRY", table.c_str(), 1);
    ::setenv("QTL_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);

    qtl::spooler::PrinterRecord printer;
    printer.name = qtl::Utf8ToUtf16(OneOffPrinterName(device));
    printer.port = qtl::Utf8ToUtf16(port);
    printer.device = qtl::Utf8ToUtf16(device);
    printer.model = u"QTL7300";
    if (const DWORD code = qtl::spooler::AddPrinter(printer, false); code != 0) {
        prepared.problem = Problem::PrivateTable;
        prepared.message = "cannot write the private printer table " + table + " (error " +
                           std::to_string(code) + ").\nSet TMPDIR to a folder you may write.";
        return prepared;
    }
    // The private monitor is started on demand even where the user's
    // monitor runs under a service manager.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_SET_VALUE, &key) == 0) {
        RegDeleteValueW(key, u"AutoStart");
        RegCloseKey(key);
    }
    prepared.printer = OneOffPrinterName(device);
    return prepared;
}

}  // namespace qtlops
