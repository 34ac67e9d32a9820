// qtl-monitor: owns the printers' ports and serves the language-monitor
// interface to the device handler at the socket in the runtime folder.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <atomic>

#include "idle_setting.h"
#include "monitor_log.h"
#include "monitor_server.h"
#include "qtl/descriptor_limit.h"
#include "qtl/error_text.h"
#include "qtl/runtime_dir.h"
#include "qtl/spooler.h"
#include "qtl/unique_fd.h"
#include "qtl/version.h"
#include "socket_activation.h"

namespace {

using namespace qtl::monitor;

// Open files the monitor needs before its first client: its socket, the
// printer table, a port with its lock files, a first few connections.
constexpr int kOpenFilesNeeded = 32;

// The options: the parser and the --help text take them from this table.
enum class Option { Daemon, IdleExit, Help, Version };
struct OptionEntry {
    const char* flag;
    const char* shortFlag;  // nullptr: none
    Option option;
    const char* help;  // lines after the first begin at the text column
};
constexpr OptionEntry kOptions[] = {
    {"--daemon", nullptr, Option::Daemon, "detach from the terminal and run in the background"},
    {"--idle-exit", nullptr, Option::IdleExit,
     "end after the idle time without clients (as when a tool\n"
     "               starts it on demand)"},
    {"--help", "-h", Option::Help, "show this text"},
    {"--version", nullptr, Option::Version, "show the version"},
};

constexpr const char* kUsageHead =
    "Usage: qtl-monitor [--daemon] [--idle-exit] [--help] [--version]\n"
    "\n"
    "The port monitor of the QTL7300 service tool. It opens the printers' ports\n"
    "(serial lines, USB printer nodes, pseudo-terminals) named by the Device values\n"
    "of the printer table and serves the device handler over the socket\n"
    "  $QTL_RUNTIME_DIR/tvqtllm  (default $XDG_RUNTIME_DIR/qtl, else /tmp/qtl-<uid>).\n"
    "\n";
constexpr const char* kUsageTail =
    "\n"
    "Started by systemd through its socket unit (qtl-monitor.socket), it serves the\n"
    "socket handed over and ends after the idle time without clients as well. The\n"
    "idle time is the value IdleTimeout (dword, seconds, 0 = never; default 300) of\n"
    "the key HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\\n"
    "Quintal Monitor in the registry file.\n"
    "\n"
    "It runs in the foreground by default, logs to the system log (or to the file\n"
    "named by QTL_EVENTLOG) and stops on SIGTERM or SIGINT. Your user needs access\n"
    "to the device nodes: the 'dialout' group for serial lines, 'lp' for USB\n"
    "printer nodes.\n";

std::string UsageText() {
    constexpr std::size_t kTextColumn = 15;
    std::string text = kUsageHead;
    for (const OptionEntry& entry : kOptions) {
        std::string head = std::string("  ") + entry.flag;
        head.append(head.size() < kTextColumn ? kTextColumn - head.size() : 1, ' ');
        text += head + entry.help + "\n";
    }
    return text + kUsageTail;
}

const OptionEntry* FindOption(const char* arg) {
    for (const OptionEntry& entry : kOptions) {
        if (std::strcmp(arg, entry.flag) == 0 ||
            (entry.shortFlag != nullptr && std::strcmp(arg, entry.shortFlag) == 0)) {
            return &entry;
        }
    }
    return nullptr;
}

// Detaches into the background. The first process waits until the daemon
// reports on `report` whether it serves, and ends with that outcome.
int Daemonize(qtl::UniqueFd& report) {
    // The return value tells the caller where it is: -1 in the daemon, which carries on, and 1 in
    // the first process when the pipe or the fork fails. Otherwise the first process ends inside
    // this function. It must run before any thread exists, because fork copies only the calling
    // thread.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("qtl-monitor: pipe");
        return 1;
    }
    qtl::UniqueFd readEnd(fds[0]);
    qtl::UniqueFd writeEnd(fds[1]);
    const pid_t first = ::fork();
    if (first < 0) {
        std::perror("qtl-monitor: fork");
        return 1;
    }
    if (first > 0) {
        // Our copy of the write end has to go first: the read below sees end of file only when no
        // process holds that end any more.
        writeEnd.reset();
        char outcome = 1;
        // A daemon that dies before it reports closes the pipe without a byte; the read then
        // returns 0 and the outcome is 1.
        if (::read(readEnd.get(), &outcome, 1) != 1) {
            outcome = 1;
        }
        std::_Exit(outcome);
    }
    readEnd.reset();
    ::setsid();
    // The second fork leaves a daemon that is not a session leader, so opening a serial line can't
    // give it a controlling terminal. If the fork fails, the exit closes the pipe and the first
    // process ends with 1.
    const pid_t second = ::fork();
    if (second < 0) {
        std::_Exit(1);
    }
    if (second > 0) {
        std::_Exit(0);
    }
    if (::chdir("/") != 0) {
        // Staying in the start folder is harmless.
    }
    qtl::UniqueFd null(::open("/dev/null", O_RDWR));
    if (null) {
        ::dup2(null.get(), STDIN_FILENO);
        ::dup2(null.get(), STDOUT_FILENO);
        ::dup2(null.get(), STDERR_FILENO);
        // When the program was started with a standard stream closed, open can return 0, 1 or 2
        // itself; closing that descriptor would close the stream again.
        if (null.get() <= STDERR_FILENO) {
            (void)null.release();  // it is one of the standard streams now
        }
    }
    report = std::move(writeEnd);
    return -1;
}

void Report(qtl::UniqueFd& report, char outcome) {
    // In the foreground `report` is empty and this does nothing. The first report closes the pipe,
    // so a later call has no effect.
    if (report) {
        (void)!::write(report.get(), &outcome, 1);
        report.reset();
    }
}

// Set by the idle hook, so that the main thread tells why it stops.
std::atomic<bool> g_idle{false};

}  // namespace

int main(int argc, char** argv) {
    bool daemon = false;
    bool idleExit = false;
    for (int i = 1; i < argc; ++i) {
        const OptionEntry* entry = FindOption(argv[i]);
        if (entry == nullptr) {
            std::fprintf(stderr, "qtl-monitor: unknown option '%s'\n\n%s", argv[i],
                         UsageText().c_str());
            return 2;
        }
        switch (entry->option) {
            case Option::Help:
                std::fputs(UsageText().c_str(), stdout);
                return 0;
            case Option::Version:
                std::printf("qtl-monitor %s\n", QTL_VERSION_TEXT);
                return 0;
            case Option::Daemon:
                daemon = true;
                break;
            case Option::IdleExit:
                idleExit = true;
                break;
        }
    }

    // Out of descriptors, the monitor would refuse its clients under wrong
    // names (no such printer, a socket that cannot listen).
    if (const std::string shortage = qtl::DescriptorShortage(kOpenFilesNeeded); !shortage.empty()) {
        std::fprintf(stderr, "qtl-monitor: %s; the monitor does not start.\nWhat to do: %s.\n",
                     shortage.c_str(), qtl::DescriptorAdvice().c_str());
        LogError("%s; the monitor does not start", shortage.c_str());
        return 1;
    }

    if (const DWORD rc = qtl::EnsureRuntimeDir(); rc != ERROR_SUCCESS) {
        const std::string problem = qtl::RuntimeDirProblem();
        std::fprintf(stderr,
                     "qtl-monitor: cannot use the runtime folder %s: %s\n"
                     "Someone else may have made it to stand in for the monitor. Remove it if it "
                     "is yours (or ask its owner or the administrator to), or set "
                     "QTL_RUNTIME_DIR to a folder that only you can write to, then start the "
                     "monitor again.\n",
                     qtl::RuntimeDir().c_str(),
                     problem.empty() ? qtl::SystemErrorText(rc).c_str() : problem.c_str());
        return 1;
    }

    const ActivatedSocket activated = TakeActivatedSocket();
    if (!activated.error.empty()) {
        std::fprintf(stderr, "qtl-monitor: %s\n", activated.error.c_str());
        LogError("%s", activated.error.c_str());
        return 1;
    }

    qtl::UniqueFd report;
    if (daemon && activated.fd < 0) {
        if (const int rc = Daemonize(report); rc >= 0) {
            return rc;
        }
    }

    // SIGTERM and SIGINT are taken by the main thread alone (sigwait); every
    // thread started from here inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    ServerOptions options;
    options.socketPath = qtl::MonitorSocketPath();
    options.service.lookup = qtl::spooler::FindPrinter;
    if (activated.fd >= 0) {
        options.inheritedListenFd = activated.fd;
        // Clients look for the monitor at one path only; a socket unit that
        // listens elsewhere is served, but nobody will find it.
        if (const std::string bound = BoundPath(activated.fd); bound != options.socketPath) {
            LogWarning("The socket handed over is %s, but the tools look for %s", bound.c_str(),
                       options.socketPath.c_str());
        }
    }
    if (idleExit || activated.fd >= 0) {
        options.idleTimeout = ConfiguredIdleTimeout();
        options.onIdle = [] {
            g_idle.store(true);
            ::kill(::getpid(), SIGTERM);
        };
    }
    MonitorServer server(options);
    const DWORD rc = server.Start();
    if (rc == ERROR_BUSY) {
        std::fprintf(stderr,
                     "qtl-monitor: another port monitor already serves %s; nothing to do.\n",
                     options.socketPath.c_str());
        Report(report, 0);
        return 0;
    }
    if (rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "qtl-monitor: cannot listen at %s: %s\n", options.socketPath.c_str(),
                     qtl::SystemErrorText(rc).c_str());
        LogError("Cannot listen at %s (error %u)", options.socketPath.c_str(),
                 static_cast<unsigned>(rc));
        Report(report, 1);
        return 1;
    }
    Report(report, 0);

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    if (!g_idle.load()) {
        LogInfo("Stopping on signal %d", signal);
    }
    server.Stop();
    return 0;
}
