/*
 * Runs the printer simulator as a child process and reads back what it recorded. Start fixes the
 * paths of the link, transcript and received file in one folder, spawns the program and returns
 * once the link exists. The reading methods then open those files afresh on each call, so they
 * also work while the child runs and after Stop. Stop ends and reaps the child, and its result
 * tells whether the exit was orderly.
 */
#include "printer_sim/testing/sim_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qtl/kernel.h"
#include "qtl/testing/file_text.h"
#include "qtl/unique_fd.h"

extern char** environ;

namespace qtl::sim::testing {

namespace {

// Starting and stopping a process does not speed up with QTL_TIME_SCALE, so
// these bounds are real time; they only matter when something is broken.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(10);
constexpr DWORD kLookAgainMs = 5;

// Takes lower-case digits only: "1b5b" gives the bytes 0x1B 0x5B, "1B" fails. An empty string
// succeeds with no bytes; after a failure `bytes` may hold a decoded part.
bool FromHex(const std::string& hex, std::string& bytes) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// Waits for the child's end up to `limit`; returns its status or -1.
int WaitForExit(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child still runs, and its pid once it has ended
        // and been reaped. An error gives the same -1 as a timeout.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        Sleep(kLookAgainMs);
    }
}

}  // namespace

std::string SimulatorPath() {
    // A variable that is set but empty counts as unset.
    if (const char* path = std::getenv("QTL_PRINTER_SIM"); path != nullptr && *path != '\0') {
        return path;
    }
    return QTL_PRINTER_SIM_PATH;
}

std::vector<TranscriptEntry> ParseTranscript(const std::string& text) {
    std::vector<TranscriptEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t first = line.find(' ');
        // The kind takes the two characters after the blank and the rest starts at first + 4. In
        // "12.5 RX 1b5b note" the blank is at 4, the kind at 5 and the rest at 8: two bytes with
        // the text "note". A bare "12.5 EV" has 7 characters, fewer than the 8 needed, and is
        // passed over.
        if (first == std::string::npos || line.size() < first + 4) {
            continue;
        }
        TranscriptEntry entry;
        char* end = nullptr;
        entry.ms = std::strtod(line.c_str(), &end);
        if (end != line.c_str() + first) {
            continue;
        }
        entry.kind = line.substr(first + 1, 2);
        const std::string rest = line.size() > first + 4 ? line.substr(first + 4) : std::string();
        if (entry.kind == "EV") {
            entry.text = rest;
        } else if (entry.kind == "RX" || entry.kind == "TX") {
            const std::size_t blank = rest.find(' ');
            if (!FromHex(rest.substr(0, blank), entry.bytes)) {
                continue;
            }
            entry.text = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
        } else {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool SimProcess::Start(const std::string& folder, const std::vector<std::string>& extraArgs) {
    Stop();
    error_.clear();
    link_ = folder + "/printer";
    transcript_ = folder + "/transcript.txt";
    received_ = folder + "/received.bin";
    const std::string program = SimulatorPath();
    std::vector<std::string> args = {program,     "--link",     link_,    "--transcript",
                                     transcript_, "--received", received_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // These pointers refer to the strings in `args`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, and it does not search
    // PATH.
    if (const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
        rc != 0) {
        error_ = "cannot start " + program + ": error " + std::to_string(rc);
        return false;
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    struct stat info {};
    // lstat looks at the link itself, so the link counts even if its target cannot be reached.
    while (::lstat(link_.c_str(), &info) != 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so the pid may be reused; forgetting it keeps Stop
            // from signalling another process.
            pid_ = -1;
            error_ = program + " ended before its port was ready (status " +
                     std::to_string(status) + "); see its standard error";
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            error_ = program + " did not create " + link_ + " in time";
            return false;
        }
        Sleep(kLookAgainMs);
    }
    return true;
}

// True only for a child that exited with status 0 and removed its link. With no child running the
// result is false.
bool SimProcess::Stop() {
    if (pid_ <= 0) {
        return false;
    }
    ::kill(pid_, SIGTERM);
    int status = WaitForExit(pid_, kStopLimit);
    if (status == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        // The blocking waitpid has overwritten `status`; -1 makes a child that needed SIGKILL
        // count as a failure.
        status = -1;
    }
    pid_ = -1;
    struct stat info {};
    const bool linkRemoved = ::lstat(link_.c_str(), &info) != 0;
    return status == 0 && linkRemoved;
}

std::string SimProcess::Received() const {
    return qtl::testing::ReadFileText(received_);
}

bool SimProcess::WaitForReceived(std::size_t bytes, std::chrono::milliseconds limit) const {
    // The watch is set before the first look, so that no write between the
    // look and the wait goes unnoticed.
    const qtl::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // Without a watch, for instance because the file does not exist yet, a single look decides and
    // `limit` is not used.
    if (!watch || ::inotify_add_watch(watch.get(), received_.c_str(), IN_MODIFY) < 0) {
        return Received().size() >= bytes;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Received().size() < bytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{watch.get(), POLLIN, 0};
        // Queued events are read until the non-blocking descriptor is empty; left there, they
        // would make the next poll return at once. The events only wake the loop, and the file's
        // size decides.
        if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
            alignas(inotify_event) char events[4096];
            while (::read(watch.get(), events, sizeof events) > 0) {
            }
        }
    }
    return true;
}

std::string SimProcess::Sent() const {
    std::string sent;
    for (const TranscriptEntry& entry : Transcript()) {
        if (entry.kind == "TX") {
            sent += entry.bytes;
        }
    }
    return sent;
}

std::vector<TranscriptEntry> SimProcess::Transcript() const {
    return ParseTranscript(qtl::testing::ReadFileText(transcript_));
}

}  // namespace qtl::sim::testing
