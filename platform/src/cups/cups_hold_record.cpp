/*
 * Saves, finds and deletes small key=value text files that tell which process holds which print
 * queues, and tells whether that process still runs. WriteRecord fills a temporary file and
 * renames it onto record.path, which OwnRecordPath supplies. ReadRecords scans the state folder
 * and passes matching names to Parse, which drops a file that fails the ownership checks or lacks
 * a usable pid or server. WriterAlive then compares the stored pid and start time with the running
 * system. Nothing is kept in memory between calls, so the files are the only shared state.
 */
#include "cups_hold_record.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "qtl/own_file.h"
#include "qtl/regular_file.h"
#include "qtl/state_dir.h"
#include "qtl/unique_fd.h"

namespace qtl::cups {

namespace {

constexpr char kPrefix[] = "cups-hold-";
constexpr char kSuffix[] = ".rec";

// Field 22 of /proc/PID/stat: the start time in clock ticks since boot.
std::string ProcessStart(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command's name may itself hold spaces and brackets, as in "7 (a) b) S 1", so counting
    // fields is only sure after the last ')'. A process that has gone gives empty text and ends
    // here too.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // After the command's name: state is field 3, start time field 22.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) {
            return field;
        }
    }
    return {};
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A record is at most a few queue names long; more is not one of ours.
constexpr off_t kRecordLimit = 64 * 1024;

// The record's text, when it is a regular file of this user's that nobody
// else may write, reached without a link: a name that another user may have
// put in the folder would otherwise choose the queues resumed and the
// server asked.
std::optional<std::string> ReadOwnRecord(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO. The checks below use fstat on the open
    // descriptor, so the file examined is the one read, even if the name is replaced meanwhile.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat facts {};
    if (!fd || ::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        facts.st_uid != ::geteuid() || (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        facts.st_nlink != 1) {
        return std::nullopt;
    }
    const FileSnapshot snapshot = ReadOpenFileSnapshot(fd.get(), kRecordLimit);
    if (snapshot.status != FileSnapshot::Status::kOk) {
        return std::nullopt;
    }
    return std::string(snapshot.bytes.begin(), snapshot.bytes.end());
}

std::optional<HoldRecord> Parse(const std::filesystem::path& path) {
    const std::optional<std::string> text = ReadOwnRecord(path);
    if (!text) {
        return std::nullopt;
    }
    std::istringstream in(*text);
    HoldRecord record;
    record.path = path.string();
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value may contain more of them: "queue=a=b" names the
        // queue "a=b". Unknown keys are passed over.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "server") {
            record.server = value;
        } else if (key == "pid") {
            // Text that is no number gives 0, which the check after the loop rejects.
            record.pid = static_cast<pid_t>(std::strtol(value.c_str(), nullptr, 10));
        } else if (key == "start") {
            record.processStart = value;
        } else if (key == "queue" && !value.empty()) {
            record.queues.push_back(value);
        }
    }
    // A pid of 0 or less must not reach kill() in WriterAlive, where it would mean a process
    // group. A missing start time is let through, and WriterAlive then reports the writer as gone.
    if (record.pid <= 0 || record.server.empty()) {
        return std::nullopt;
    }
    return record;
}

}  // namespace

std::string OwnRecordPath() {
    std::error_code error;
    const std::filesystem::path dir = qtl::EnsureStateDir(error);
    if (dir.empty()) {
        return {};
    }
    return (dir / (kPrefix + std::to_string(::getpid()) + kSuffix)).string();
}

bool WriteRecord(const HoldRecord& record) {
    std::string text = "server=" + record.server + "\npid=" + std::to_string(record.pid) +
                       "\nstart=" + record.processStart + "\n";
    for (const std::string& queue : record.queues) {
        text += "queue=" + queue + "\n";
    }
    // The name ends in ".new", not ".rec", so ReadRecords passes over a half-written file. It lies
    // in the same folder because rename() cannot cross file systems.
    const std::string temporary = record.path + ".new";
    OwnFileOptions options;
    options.mode = OwnFileOptions::Mode::kReplace;
    UniqueFd fd = std::move(OpenOwnFile(temporary, options).fd);
    if (!fd) {
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n <= 0) {
            fd.reset();
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that after a crash the final name does not stand for contents
    // that never reached the disk.
    const bool synced = ::fsync(fd.get()) == 0;
    fd.reset();
    if (!synced || ::rename(temporary.c_str(), record.path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void RemoveRecord(const std::string& path) {
    if (!path.empty()) {
        ::unlink(path.c_str());
    }
}

std::vector<HoldRecord> ReadRecords() {
    std::vector<HoldRecord> records;
    const std::filesystem::path dir = qtl::StateDirPath();
    std::error_code error;
    // Records in a folder that another user may write are not this user's.
    if (dir.empty() || !std::filesystem::is_directory(dir, error) ||
        !qtl::StateDirProblem().empty()) {
        return records;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) == 0 && EndsWith(name, kSuffix)) {
            if (auto record = Parse(entry.path())) {
                records.push_back(std::move(*record));
            }
        }
    }
    return records;
}

std::string OwnProcessStart() {
    return ProcessStart(::getpid());
}

bool WriterAlive(const HoldRecord& record) {
    // Signal 0 sends nothing and only tests the pid. EPERM means that the process exists under
    // another user, so ESRCH alone counts as gone.
    if (::kill(record.pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    // A record with pid 812 and start 5000 is stale if process 812 now shows start 90000: the id
    // was given out again.
    const std::string start = ProcessStart(record.pid);
    return !start.empty() && start == record.processStart;
}

}  // namespace qtl::cups
