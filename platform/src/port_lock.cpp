// UUCP lock files: reading, taking and giving back.
#include "qtl/port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "qtl/format.h"
#include "qtl/resolved_path.h"
#include "qtl/unique_fd.h"

namespace qtl::portlock {

namespace {

// An empty lock file younger than this is taken as one its owner is still
// writing.
constexpr time_t kFreshSeconds = 2;
// A lock file written here has 11 bytes. Of a longer file only the first 64 bytes are looked at.
constexpr std::size_t kMaxLockFileBytes = 64;

// Signal 0 delivers nothing and only tests whether the process can be reached. EPERM means that it
// exists but belongs to another user. The test for pid > 0 must come first, because kill takes
// zero and negative numbers as process groups.
bool ProcessRuns(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Makes foreign file content fit for a message: "1234\n" becomes "1234.".
std::string Printable(const char* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        text += (std::isprint(c) != 0) ? static_cast<char>(c) : '.';
    }
    return text;
}

// ASCII decimal with blanks and line ends around it.
bool ParseAsciiPid(const char* bytes, std::size_t size, pid_t& pid) {
    std::size_t i = 0;
    while (i < size && std::isspace(static_cast<unsigned char>(bytes[i])) != 0) {
        ++i;
    }
    long value = 0;
    std::size_t digits = 0;
    // Ten digits cannot overflow a 64-bit long, so 9999999999 is read whole and then refused by
    // the INT32_MAX test. An eleventh digit is left unread and makes i != size.
    while (i < size && std::isdigit(static_cast<unsigned char>(bytes[i])) != 0 && digits < 10) {
        value = value * 10 + (bytes[i] - '0');
        ++i;
        ++digits;
    }
    while (i < size && std::isspace(static_cast<unsigned char>(bytes[i])) != 0) {
        ++i;
    }
    if (digits == 0 || i != size || value <= 0 || value > INT32_MAX) {
        return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

}  // namespace

// An empty QTL_LOCK_DIR counts as unset.
std::string LockDir() {
    if (const char* dir = std::getenv("QTL_LOCK_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return "/var/lock";
}

std::string NodeLockName(const std::string& devicePath) {
    const std::string path = ResolvedPath(devicePath);
    std::string name;
    if (path.starts_with("/dev/") && path.size() > 5) {
        name = path.substr(5);
    } else {
        const auto slash = path.find_last_of('/');
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

std::string LockFilePath(const std::string& devicePath) {
    return LockDir() + "/LCK.." + NodeLockName(devicePath);
}

LockFileInfo ReadLockFile(const std::string& lockFile) {
    LockFileInfo info;
    // O_NOFOLLOW refuses a symlink in the place of the lock file, and O_NONBLOCK keeps the open
    // from hanging on a FIFO.
    UniqueFd fd(::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        // Only a missing file means no lock. Any other failure is garbage, which AcquireUucpLock
        // then tries to remove.
        info.state = errno == ENOENT ? LockState::kNone : LockState::kGarbage;
        if (info.state == LockState::kGarbage) {
            info.content = Format("(cannot be read: %s)", std::strerror(errno));
        }
        return info;
    }
    struct stat st {};
    char bytes[kMaxLockFileBytes];
    ssize_t size = -1;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        size = ::read(fd.get(), bytes, sizeof bytes);
    }
    fd.reset();
    if (size < 0) {
        info.state = LockState::kGarbage;
        info.content = "(not a readable file)";
        return info;
    }
    const auto length = static_cast<std::size_t>(size);
    info.content = Printable(bytes, length);
    if (length == 0) {
        // A program that creates its file and then writes the pid leaves it empty for a moment,
        // and removing it then would break a lock being taken. A file changed 1 second ago is
        // fresh; at 2 seconds it is garbage.
        info.state = std::time(nullptr) - st.st_mtime < kFreshSeconds ? LockState::kFresh
                                                                      : LockState::kGarbage;
        return info;
    }
    pid_t pid = 0;
    // Text is tried before the binary form because four bytes can be either: "123\n" is pid 123
    // and not an integer made of those bytes. The binary form is exactly four bytes in the
    // machine's order.
    if (!ParseAsciiPid(bytes, length, pid)) {
        std::int32_t binary = 0;
        if (length != sizeof binary) {
            info.state = LockState::kGarbage;
            return info;
        }
        std::memcpy(&binary, bytes, sizeof binary);
        if (binary <= 0) {
            info.state = LockState::kGarbage;
            return info;
        }
        pid = binary;
    }
    // The pid is filled in for stale files too, so that AcquireUucpLock can name the process that
    // has gone.
    info.pid = pid;
    info.state = ProcessRuns(pid) ? LockState::kLive : LockState::kStale;
    return info;
}

UucpLock::~UucpLock() {
    Release();
}

// A moved-from string has no specified content, so it is cleared by hand; otherwise the other
// object's destructor might release the lock that this one now owns.
UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is given back before its path is overwritten, or its file would
        // stay behind.
        Release();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void UucpLock::Release() {
    if (path_.empty()) {
        return;
    }
    // Only our own lock is removed: a file that names someone else has been
    // replaced behind our back and belongs to them now.
    const LockFileInfo info = ReadLockFile(path_);
    if (info.pid == ::getpid()) {
        ::unlink(path_.c_str());
    }
    // The path is forgotten even when the file was left alone, so a second Release, such as the
    // destructor's, does nothing.
    path_.clear();
}

// Gives AcquireUucpLock a way to set path_. It does so only after the file is completely written,
// so a lock with a path stands for a file that was made here.
struct UucpLockAccess {
    static void Set(UucpLock& lock, std::string path) { lock.path_ = std::move(path); }
};

// A busy lock sets outcome.result to ERROR_SHARING_VIOLATION. When the file merely cannot be
// removed, made or written, the result keeps its initial value, the reason (if any) goes into the
// note, and lock stays empty. Callers that need to know whether a file is held must look at more
// than the result.
UucpLockResult AcquireUucpLock(const std::string& devicePath, UucpLock& lock) {
    UucpLockResult outcome;
    lock.Release();
    const std::string dir = LockDir();
    const std::string file = LockFilePath(devicePath);
    // A few rounds: a stale file removed here may be replaced by another
    // program's lock before ours is made.
    for (int round = 0; round < 3; ++round) {
        const LockFileInfo info = ReadLockFile(file);
        switch (info.state) {
            case LockState::kLive:
                if (info.pid != ::getpid()) {
                    outcome.result = ERROR_SHARING_VIOLATION;
                    outcome.holder = Holder{info.pid, ProgramName(info.pid), "lock file"};
                    return outcome;
                }
                break;  // our own leftover: taken over below
            case LockState::kFresh:
                outcome.result = ERROR_SHARING_VIOLATION;
                outcome.note =
                    Format("the lock file %s is being made by another program", file.c_str());
                return outcome;
            case LockState::kStale:
            case LockState::kGarbage:
            case LockState::kNone:
                break;
        }
        if (info.state != LockState::kNone) {
            // ENOENT means that someone else removed the file first, which serves as well.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                outcome.note = Format("the lock file %s (%s) cannot be removed: %s", file.c_str(),
                                      info.content.c_str(), std::strerror(errno));
                return outcome;
            }
            if (info.state == LockState::kStale) {
                outcome.note =
                    Format("removed the stale lock file %s of process %d, which has gone",
                           file.c_str(), static_cast<int>(info.pid));
            } else if (info.state == LockState::kGarbage) {
                outcome.note =
                    Format("removed the lock file %s, whose content \"%s\" names no process",
                           file.c_str(), info.content.c_str());
            }
        }
        if (::access(dir.c_str(), W_OK) != 0) {
            // No lock folder we may write to: the other locks still guard the node.
            return outcome;
        }
        // O_EXCL decides the race: of two programs that both saw no lock file, one creates it and
        // the other gets EEXIST and starts a new round, where it reads the winner's pid. The mode
        // lets other users read the pid.
        UniqueFd fd(
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            outcome.note =
                Format("the lock file %s cannot be made: %s", file.c_str(), std::strerror(errno));
            return outcome;
        }
        // The usual text form, ten columns and a newline: pid 1234 is written as six blanks,
        // "1234" and the line end.
        const std::string content = Format("%10d\n", static_cast<int>(::getpid()));
        // A short write counts as a failure, because a truncated number could name a different
        // process or none.
        const bool written = ::write(fd.get(), content.data(), content.size()) ==
                             static_cast<ssize_t>(content.size());
        fd.reset();
        if (!written) {
            ::unlink(file.c_str());
            outcome.note = Format("the lock file %s cannot be written", file.c_str());
            return outcome;
        }
        UucpLockAccess::Set(lock, file);
        return outcome;
    }
    // Each of the three rounds lost the race for the file, so others are plainly using the port
    // and it is reported as busy.
    outcome.result = ERROR_SHARING_VIOLATION;
    outcome.note = Format("the lock file %s keeps coming back", file.c_str());
    return outcome;
}

}  // namespace qtl::portlock
