/*
 * Runs the carrow program end to end against a virtual printer and a monitor process, all kept
 * inside one temporary folder per stack. The constructor makes the folder and its registry file,
 * Start brings up the printer and then the monitor, and the destructor stops both before it
 * deletes the folder. Commands get an environment that points into that folder. They either run to
 * their end with output captured in files, or are launched with output on a pipe or
 * pseudo-terminal that RunningCli gathers while the process lives.
 */
#include "cli_stack.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qtl/kernel.h"

extern char** environ;

namespace carrow_cli::testing {

namespace {

// Starting a process does not speed up with QTL_TIME_SCALE: real-time
// bound, only reached when something is broken.
constexpr int kOutputLimitMs = 60'000;

// Follows the shell convention: exit code 3 gives 3, death by SIGKILL (9) gives 128 + 9 = 137, and
// anything else gives -1.
int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged. The closing null is the end mark execve needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

void WriteFile(const std::string& path, const std::string& content) {
    // The temporary stream is destroyed at the end of the statement, so the content is flushed and
    // the file closed before returning.
    std::ofstream(path, std::ios::binary) << content;
}

RunningCli::~RunningCli() {
    // Kill comes first because Wait reads until the output ends, which a quiet but living process
    // would hold up.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RunningCli::ReadMore() {
    if (fd_ < 0) {
        return false;
    }
    pollfd readable{fd_, POLLIN, 0};
    // A timeout leaves the descriptor open, so a later call can still pick up output; only end of
    // output or a read error closes it.
    if (::poll(&readable, 1, kOutputLimitMs) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // On Linux a pseudo-terminal reports an error rather than 0 once its last writer is gone, so
    // both count as the end.
    if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Searches everything gathered so far, so text that arrived earlier or was split across two reads
// is found. Passing the earlier output size as the start accepts only newer text. The time limit
// applies to each read, not to the whole wait.
bool RunningCli::WaitFor(std::string_view text, std::size_t from) {
    while (output_.find(text, from) == std::string::npos) {
        if (!ReadMore()) {
            return false;
        }
    }
    return true;
}

void RunningCli::Signal(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

int RunningCli::Wait() {
    // Drain before waitpid: a child blocked on a full pipe would never exit.
    while (ReadMore()) {
    }
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) {
        return -1;
    }
    // Once reaped, the pid may be reused by the system; forgetting it keeps Signal and the
    // destructor from hitting a stranger. A second Wait returns -1.
    pid_ = -1;
    return StatusOf(status);
}

CliStack::CliStack() {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char name[] = "/tmp/carrow-cli-test-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
        error_ = "cannot create a temporary folder";
        return;
    }
    folder_ = name;
    work_ = folder_ + "/work";
    registry_ = folder_ + "/registry.reg";
    runtime_ = folder_ + "/run";
    std::filesystem::create_directory(work_);
    // The tests start and stop the monitor themselves; the read thread polls
    // every 20 ms while a read waits, so that a settings answer that comes a
    // little late on a busy machine still falls inside the short read window.
    WriteFile(registry_,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\"
              "Quintal Monitor]\r\n\"AutoStart\"=dword:00000000\r\n"
              "\"WaitTimeRead\"=dword:00000014\r\n");
}

CliStack::~CliStack() {
    StopMonitor();
    printer_.Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        // A test may have taken rights away from the work folder, and without them its entries
        // could not be removed. The error_code overloads keep failures from throwing out of the
        // destructor.
        std::filesystem::permissions(work_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }
}

// Extra entries win over the stack's own, and those win over inherited ones. With
// QTL_HISTORY_DIR=/x in extra, both the inherited and the own entry are left out and only /x
// remains.
std::vector<std::string> CliStack::Environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env;
    const std::vector<std::string> own = {
        "QTL_REGISTRY=" + registry_, "QTL_RUNTIME_DIR=" + runtime_,
        "QTL_EVENTLOG=" + folder_ + "/events.log", "QTL_MONITOR=" QTL_MONITOR_PATH,
        // The history and kept logs stay in the test's folder: no station
        // folder there, so the user's own store in the state folder.
        "XDG_STATE_HOME=" + folder_ + "/state", "QTL_HISTORY_DIR=" + folder_ + "/station"};
    const auto replaced = [&](const std::string& entry) {
        // The name keeps its equals sign, so a variable whose name merely begins with another's
        // does not match.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& list : {own, extra}) {
            for (const std::string& mine : list) {
                if (mine.rfind(name, 0) == 0) {
                    return true;
                }
            }
        }
        // The libraries' debugger output goes where carrow puts it.
        return name == "QTL_DEBUG_OUTPUT=";
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) {
            env.emplace_back(*entry);
        }
    }
    for (const std::string& mine : own) {
        const std::string name = mine.substr(0, mine.find('=') + 1);
        const bool overridden = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
            return e.rfind(name, 0) == 0;
        });
        if (!overridden) {
            env.push_back(mine);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    // A scale already set for the test process keeps this default out.
    if (std::getenv("QTL_TIME_SCALE") == nullptr) {
        env.emplace_back("QTL_TIME_SCALE=0.02");
    }
    return env;
}

// Returns the child's pid, or -1 if fork fails. The caller still owns its descriptors. Setup
// failures show up as exit codes: 126 for the folder, 125 for the file limit, 127 for exec.
pid_t CliStack::Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      int outFd, int errFd) const {
    std::vector<std::string> argvTexts = {CARROW_PROGRAM};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = env;
    // Everything that allocates is done before fork, since another thread could hold the heap lock
    // at that moment.
    std::vector<char*> argv = Pointers(argvTexts);
    std::vector<char*> envp = Pointers(envTexts);
    const char* work = work_.c_str();
    const rlimit openFiles{static_cast<rlim_t>(openFilesLimit_),
                           static_cast<rlim_t>(openFilesLimit_)};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        if (::chdir(work) != 0) {
            ::_exit(126);
        }
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        // If descriptor 0 was free, open returns 0 and it already is standard input, so it must
        // stay open.
        if (devNull > STDERR_FILENO) {
            ::close(devNull);
        }
        // Set last so that a small limit cannot make the opening of /dev/null fail. Zero keeps the
        // inherited limit.
        if (openFilesLimit_ > 0 && ::setrlimit(RLIMIT_NOFILE, &openFiles) != 0) {
            ::_exit(125);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Files let the child write any amount to both streams without a reader. Each run truncates the
// same two files, so runs on one stack must not overlap.
CliResult CliStack::Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    CliResult result;
    const std::string outPath = folder_ + "/out.txt";
    const std::string errPath = folder_ + "/err.txt";
    // Close-on-exec covers only these originals; the copies dup2 makes in the child lack the flag
    // and survive exec.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(args, Environment(env), out, err);
    ::close(out);
    ::close(err);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        result.status = StatusOf(status);
    }
    result.out = ReadFileText(outPath);
    result.err = ReadFileText(errPath);
    return result;
}

RunningCli CliStack::Launch(const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return RunningCli(-1, -1);
    }
    // Both streams share one pipe, keeping their write order. The parent's write end must be
    // closed afterwards, or reading would never see the end.
    const pid_t pid = Spawn(args, Environment(env), fds[1], fds[1]);
    ::close(fds[1]);
    return RunningCli(pid, fds[0]);
}

RunningCli CliStack::LaunchOnTerminal(const std::vector<std::string>& args,
                                      const std::vector<std::string>& env, int columns) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0) {
            ::close(master);
        }
        return RunningCli(-1, -1);
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return RunningCli(-1, -1);
    }
    // The size is set before the child starts, so its first query already sees the requested
    // columns.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(slave, TIOCSWINSZ, &size);
    std::vector<std::string> withTerm = env;
    // Passed as an extra entry so that it replaces an inherited TERM.
    withTerm.emplace_back("TERM=xterm");
    const pid_t pid = Spawn(args, Environment(withTerm), slave, slave);
    ::close(slave);
    return RunningCli(pid, master);
}

bool CliStack::Start(const std::vector<std::string>& simArgs) {
    // An empty folder means the constructor failed and error_ already says why.
    if (folder_.empty()) {
        return false;
    }
    if (!printer_.Start(folder_, simArgs)) {
        error_ = "the virtual printer did not start: " + printer_.Error();
        return false;
    }
    return StartMonitor();
}

bool CliStack::StartMonitor() {
    // Uses the same base environment as the commands, so both sides share one registry file and
    // runtime folder.
    if (!monitor_.Start(QTL_MONITOR_PATH, runtime_ + "/tvqtllm", folder_ + "/monitor.out",
                        Environment({}))) {
        error_ = monitor_.Error();
        return false;
    }
    return true;
}

void CliStack::StopMonitor() {
    monitor_.Stop();
}

void CliStack::KillMonitor() {
    monitor_.Kill();
}

bool CliStack::AddPrinter(const std::string& name, const std::string& port) {
    // Goes through the real command line, with the virtual printer's link as the device.
    const CliResult result = Run(
        {"printers", "add", name, "--port", port, "--device", printer_.LinkPath(), "--default"});
    if (result.status != 0) {
        error_ = "carrow printers add failed: " + result.err;
        return false;
    }
    return true;
}

}  // namespace carrow_cli::testing
