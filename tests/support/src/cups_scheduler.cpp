/*
 * Runs a private cupsd for a test and talks to it over IPP. Start writes the folder tree, the
 * backend and two configuration files, forks the daemon and polls its socket until it answers;
 * Stop ends and reaps it. The queue and job calls depend on a successful Start, which sets socket_
 * and brings up the daemon behind it. They open a fresh connection for each request, except Find,
 * which goes through the CUPS library's default server. pid_ is above zero only while there is a
 * child to stop.
 */
#include "qtl/testing/cups_scheduler.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace carrow_cli::testing {

namespace {

// Real-time bounds, only reached when something is broken.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kJobLimit = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

constexpr char kScheduler[] = "/usr/sbin/cupsd";
// Start links this helper into the test's own bin/daemon, because ServerBin points there and the
// scheduler looks for its helper programs below it.
constexpr char kExecHelper[] = "/usr/lib/cups/daemon/cups-exec";

// The backend: no arguments lists the scheme, else the job (the file of
// argument 6, or standard input) is appended to the URI's path.
constexpr char kBackend[] = R"(#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'serial serial:/dev/null "Unknown" "Test serial line"'
    exit 0
fi
path="${DEVICE_URI#serial:}"
path="${path%%\?*}"
if [ $# -ge 6 ]; then cat "$6" >> "$path"; else cat >> "$path"; fi || exit 1
if [ "$3" = slow ]; then sleep 2; fi
exit 0
)";

// The temporary stream is closed at the end of its statement, so the text is on file before the
// mode changes. An existing file is replaced.
void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

// CUPS takes a host name that begins with a slash as the path of a local socket, so the port has
// no effect here. The connect attempt is limited to 5000 ms; the caller closes the result, which
// is null on failure.
http_t* Connect(const std::string& socket) {
    return httpConnect2(socket.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                        5000, nullptr);
}

// The host is only part of the queue's identity in the request; the connection itself goes through
// the socket. Special characters in the name are escaped, so "a b" becomes /printers/a%20b.
std::string QueueUri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", name.c_str());
    return uri;
}

// Sends `request` and returns whether the answer was a success.
bool Send(const std::string& socket, ipp_t* request, const char* resource) {
    http_t* http = Connect(socket);
    if (http == nullptr) {
        // cupsDoRequest frees the request it is given, so it has to be freed here only when that
        // call is never reached.
        ippDelete(request);
        return false;
    }
    ipp_t* response = cupsDoRequest(http, request, resource);
    // The success codes used here run from 0 to 2 (IPP_STATUS_OK_CONFLICTING), while errors start
    // at 0x0400, so one comparison covers them. No response at all is a failure.
    const bool ok = response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    ippDelete(response);
    httpClose(http);
    return ok;
}

// Tests the condition before looking at the clock, so it runs at least once even with a tiny
// limit. A slow condition can overrun the limit by its own duration.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace

bool PrivateScheduler::Start(const std::string& folder) {
    // Checked before anything is created, so a machine without cupsd gets no folder tree.
    if (::access(kScheduler, X_OK) != 0 || ::access(kExecHelper, X_OK) != 0) {
        error_ = std::string("the print scheduler is not installed (") + kScheduler +
                 "); install the Debian package cups-daemon";
        return false;
    }
    folder_ = folder;
    socket_ = folder + "/cups.sock";
    namespace fs = std::filesystem;
    for (const char* sub : {"spool/tmp", "cache", "state", "log", "bin/backend", "bin/daemon"}) {
        fs::create_directories(folder + "/" + sub);
    }
    // The error code overload keeps an existing link, as after an earlier Start in the same
    // folder, from throwing.
    std::error_code ignored;
    fs::create_symlink(kExecHelper, folder + "/bin/daemon/cups-exec", ignored);
    // Mode 0700: the scheduler runs it as its own user (as root when root
    // runs the tests; the printer's link is in a folder only root may enter).
    Write(folder + "/bin/backend/serial", kBackend, 0700);
    std::string files = "ServerRoot " + folder + "\nRequestRoot " + folder + "/spool\nTempDir " +
                        folder + "/spool/tmp\nCacheDir " + folder + "/cache\nStateDir " + folder +
                        "/state\nServerBin " + folder + "/bin\nDataDir /usr/share/cups\n" +
                        "AccessLog " + folder + "/log/access_log\nErrorLog " + folder +
                        "/log/error_log\nPageLog " + folder + "/log/page_log\nPrintcap " + folder +
                        "/printcap\n";
    // Only root can switch to another user, so these lines are left out for an ordinary user.
    if (::geteuid() == 0) {
        files += "User lp\nGroup lp\nSystemGroup root\n";
    }
    Write(folder + "/cups-files.conf", files);
    // Everyone may do everything, except pausing the queues of the policy
    // no-pause.
    Write(folder + "/cupsd.conf",
          "Listen " + socket_ +
              "\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
              "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
              "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n"
              "<Policy no-pause>\n<Limit Pause-Printer Resume-Printer>\nAuthType Basic\n"
              "Require user qtl-no-such-user\nOrder deny,allow\n</Limit>\n<Limit All>\nOrder "
              "deny,allow\n</Limit>\n</Policy>\n");
    // These strings are built before the fork so that the child needs no memory allocation between
    // fork and execl.
    const std::string conf = folder + "/cupsd.conf";
    const std::string filesConf = folder + "/cups-files.conf";
    const std::string out = folder + "/log/cupsd.out";
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test that dies takes its scheduler with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        ::execl(kScheduler, kScheduler, "-f", "-c", conf.c_str(), "-s", filesConf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) {
        error_ = "cannot start the print scheduler";
        return false;
    }
    // The wait ends early in two cases, an answering socket or a child that has already ended;
    // pid_ tells them apart afterwards. If execl fails, for example, the child exits with 127, is
    // reaped here and leaves pid_ at -1, so Start fails at once instead of after 30 seconds.
    const bool up = WaitUntil(
        [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            http_t* http = Connect(socket_);
            if (http == nullptr) {
                return false;
            }
            httpClose(http);
            return true;
        },
        kStartLimit);
    if (!up || pid_ < 0) {
        error_ = "the print scheduler did not start on this machine: " + LogTail();
        // Needed for a child that still runs but never listened; for one already reaped it does
        // nothing.
        Stop();
        return false;
    }
    return true;
}

void PrivateScheduler::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // Makes a second Stop harmless, such as the destructor's after an explicit call, and keeps
        // the signal from reaching a process that later gets the same number.
        pid_ = -1;
    }
}

std::string PrivateScheduler::LogTail() const {
    std::string text;
    for (const char* name : {"/log/cupsd.out", "/log/error_log"}) {
        std::ifstream in(folder_ + name);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps at most 2000 bytes of each file: of 5000 bytes, those from offset 3000 on. A
        // missing file adds nothing.
        text += all.size() > 2000 ? all.substr(all.size() - 2000) : all;
    }
    return text.empty() ? "(no log)" : text;
}

// The same operation creates a queue or changes an existing one, so calling it again with a known
// name updates its URI and policy.
bool PrivateScheduler::AddQueue(const std::string& name, const std::string& deviceUri,
                                const std::string& policy) {
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 QueueUri(name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, deviceUri.c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-op-policy", nullptr,
                 policy.c_str());
    // A new queue would otherwise reject jobs and stay stopped; this and the idle state below open
    // it for printing.
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    if (!Send(socket_, request, "/admin/")) {
        error_ = "cannot add the print queue " + name + ": " + cupsLastErrorString();
        return false;
    }
    return true;
}

// Returns false for a queue under the policy no-pause, whose Pause-Printer limit requires a
// particular user. Error() is not updated here.
bool PrivateScheduler::Pause(const std::string& name, const std::string& reason) {
    ipp_t* request = ippNewRequest(IPP_OP_PAUSE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 QueueUri(name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "printer-state-message", nullptr,
                 reason.c_str());
    return Send(socket_, request, "/admin/");
}

std::optional<qtl::cups::Queue> PrivateScheduler::Find(const std::string& name) {
    // ListQueues takes no server argument, so the library's default is pointed at this scheduler
    // first. The setting stays in place for the calling thread after Find returns.
    cupsSetServer(socket_.c_str());
    for (const qtl::cups::Queue& queue : qtl::cups::ListQueues()) {
        if (queue.name == name) {
            return queue;
        }
    }
    return std::nullopt;
}

int PrivateScheduler::Submit(const std::string& queue, const std::string& bytes,
                             const std::string& title) {
    http_t* http = Connect(socket_);
    if (http == nullptr) {
        return 0;
    }
    const int job = cupsCreateJob(http, queue.c_str(), title.c_str(), 0, nullptr);
    // Each step runs only if the one before it succeeded. The final 1 marks this as the job's last
    // document, so the scheduler need not wait for more; HTTP_STATUS_CONTINUE means it is ready
    // for the data.
    bool ok = job > 0 && cupsStartDocument(http, queue.c_str(), job, "data", CUPS_FORMAT_RAW, 1) ==
                             HTTP_STATUS_CONTINUE;
    ok = ok && cupsWriteRequestData(http, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
    ok = ok && cupsFinishDocument(http, queue.c_str()) == IPP_STATUS_OK;
    httpClose(http);
    // A failure after cupsCreateJob also gives 0, although the job then exists in the queue and is
    // not cancelled here.
    return ok ? job : 0;
}

int PrivateScheduler::JobState(int job) {
    http_t* http = Connect(socket_);
    if (http == nullptr) {
        return 0;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/jobs/%d", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    ipp_t* response = cupsDoRequest(http, request, "/");
    ipp_attribute_t* state =
        response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr;
    // Zero stands for no connection, no answer or no such attribute; it cannot be mistaken for a
    // real state, since those start at 3.
    const int value = state ? ippGetInteger(state, 0) : 0;
    ippDelete(response);
    httpClose(http);
    return value;
}

bool PrivateScheduler::WaitForJobsDone(const std::string& queue) {
    return WaitUntil(
        [&] {
            http_t* http = Connect(socket_);
            if (http == nullptr) {
                return false;
            }
            cups_job_t* jobs = nullptr;
            // The 0 asks for the jobs of all users. An error gives -1, not 0, so a failed query
            // keeps the wait going instead of passing for an empty queue.
            const int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
            cupsFreeJobs(count, jobs);
            httpClose(http);
            return count == 0;
        },
        kJobLimit);
}

bool PrivateScheduler::WaitForPrinting(const std::string& queue) {
    return WaitUntil(
        [&] {
            const auto found = Find(queue);
            // A queue not found yet counts as not printing. The state is only sampled every 50 ms,
            // so a short job can slip between two looks; the title "slow" holds the backend for
            // two seconds, room for up to about 40 looks.
            return found && found->state == qtl::cups::QueueState::Processing;
        },
        kJobLimit);
}

}  // namespace carrow_cli::testing
