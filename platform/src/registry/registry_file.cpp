#include "registry_file.h"

#include "qtl/atomic_file.h"
#include "qtl/descriptor_limit.h"
#include "qtl/regular_file.h"
#include "qtl/unique_fd.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace qtl::registry {

namespace {

constexpr const char* kDefaultPath = "/etc/qtl/registry.reg";

// Opens (creating it when missing) the writers' lock file beside the
// registry file. It gets the registry file's owner, group and mode (without
// execute), so that nobody who may not write the table can hold its lock.
int OpenLockFile(const std::string& path) {
    struct stat table {};
    const bool tableThere = ::stat(path.c_str(), &table) == 0;
    const mode_t mode = tableThere ? (table.st_mode & 0666) : 0600;
    const std::string lockPath = path + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno == EACCES) {
        // A lock file made by another member of a shared table's group (with
        // that user's umask): locking needs no write access to it.
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        return -1;
    }
    struct stat lock {};
    if (tableThere && ::fstat(fd, &lock) == 0) {
        if (lock.st_uid != table.st_uid || lock.st_gid != table.st_gid) {
            (void)!::fchown(fd, table.st_uid, table.st_gid);  // only where we may
        }
        if ((lock.st_mode & 07777) != mode) {
            (void)!::fchmod(fd, mode);
        }
    }
    return fd;
}

// "PROGRAM (pid N)" of the process that holds an flock on the file open at
// `fd`, from /proc/locks; empty when that cannot be told.
std::string LockHolder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return {};
    }
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return {};
    }
    char line[256];
    long holder = 0;
    const unsigned major = ::major(info.st_dev);
    const unsigned minor = ::minor(info.st_dev);
    while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16];
        long pid = 0;
        unsigned lockMajor = 0;
        unsigned lockMinor = 0;
        unsigned long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &lockMajor, &lockMinor,
                        &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && lockMajor == major && lockMinor == minor &&
            inode == info.st_ino && pid > 0) {
            holder = pid;
        }
    }
    std::fclose(locks);
    if (holder == 0) {
        return {};
    }
    std::string name = "process";
    if (std::FILE* comm = std::fopen(("/proc/" + std::to_string(holder) + "/comm").c_str(), "re")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, comm) != nullptr) {
            name = text;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
                name.pop_back();
            }
        }
        std::fclose(comm);
    }
    return name + " (pid " + std::to_string(holder) + ")";
}

// Takes the writers' lock, waiting a few seconds at most. A holder that keeps
// it longer is named in LastUpdateProblem() and ERROR_BUSY is returned.
DWORD TakeLock(int fd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + detail::kLockWait;
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return ERROR_SUCCESS;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return ERROR_ACCESS_DENIED;
        }
        if (Clock::now() >= deadline) {
            const std::string holder = LockHolder(fd);
            LastUpdateProblem() =
                "another program has held the printer table's lock for more than " +
                std::to_string(detail::kLockWait.count() / 1000) + " seconds" +
                (holder.empty() ? std::string() : ": " + holder);
            return ERROR_BUSY;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

}  // namespace

std::string& LastUpdateProblem() {
    thread_local std::string problem;
    return problem;
}

namespace detail {

DWORD ReadHiveFile(const std::string& path, Hive& hive, std::string* why) {
    std::string problem;
    const auto fail = [&](DWORD code, std::string text) {
        if (why != nullptr) {
            *why = std::move(text);
        }
        return code;
    };
    // Opened without waiting on a FIFO; only a regular file is read.
    UniqueFd fd(OpenRegularFile(path, problem));
    if (fd.get() < 0) {
        const int openError = errno;
        if (openError == ENOENT && ::access(path.c_str(), F_OK) != 0) {
            hive = Hive();
            return ERROR_SUCCESS;
        }
        if (IsOutOfDescriptors(openError)) {
            return fail(ERROR_TOO_MANY_OPEN_FILES, problem);
        }
        return fail(ERROR_ACCESS_DENIED, problem);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail(ERROR_ACCESS_DENIED, std::strerror(errno));
    }
    const std::string tooLarge = "it is larger than the " + std::to_string(kMaxFileBytes >> 20) +
                                 " MiB a printer table may have";
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        return fail(ERROR_NOT_ENOUGH_MEMORY, tooLarge);
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(ERROR_ACCESS_DENIED, std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
            return fail(ERROR_NOT_ENOUGH_MEMORY, tooLarge);  // grew while being read
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    hive = Hive::Parse(bytes);
    return ERROR_SUCCESS;
}

DWORD UpdateFile(const std::function<DWORD(Hive&)>& change) {
    const std::string path = WriteTargetOf(FilePath());
    LastUpdateProblem().clear();
    UniqueFd lock(OpenLockFile(path));
    if (lock.get() < 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (const DWORD locked = TakeLock(lock.get()); locked != ERROR_SUCCESS) {
        return locked;
    }
    try {
        Hive hive;
        if (const DWORD read = ReadHiveFile(path, hive); read != ERROR_SUCCESS) {
            return read;
        }
        if (!hive.recognized()) {
            return ERROR_INVALID_DATA;  // not ours to overwrite
        }
        if (const DWORD result = change(hive); result != ERROR_SUCCESS) {
            return result == kNothingToWrite ? ERROR_SUCCESS : result;
        }
        return ReplaceFileContents(path, hive.Serialize());
    } catch (const std::invalid_argument&) {
        return ERROR_INVALID_PARAMETER;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // The lock goes with its descriptor.
}

}  // namespace detail

std::string FilePath() {
    const char* path = std::getenv("QTL_REGISTRY");
    return path != nullptr && path[0] != '\0' ? path : kDefaultPath;
}

DWORD LoadChecked(Hive& hive, std::string& why) {
    why.clear();
    const DWORD read = detail::ReadHiveFile(FilePath(), hive, &why);
    if (read != ERROR_SUCCESS) {
        hive = Hive();
        return read;
    }
    if (!hive.recognized()) {
        why =
            "it does not hold registry text (no \"Windows Registry Editor Version 5.00\" or "
            "\"REGEDIT4\" first line)";
        hive = Hive();
        return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
}

Hive Load() {
    Hive hive;
    if (detail::ReadHiveFile(FilePath(), hive) != ERROR_SUCCESS) {
        return Hive();
    }
    return hive;
}

DWORD Update(const std::function<void(Hive&)>& change) {
    return detail::UpdateFile([&change](Hive& hive) {
        change(hive);
        return ERROR_SUCCESS;
    });
}

std::string UnreadLinesWarning(const Hive& hive) {
    std::string numbers;
    std::size_t count = 0;
    constexpr std::size_t kListed = 10;
    for (const UnreadLine& line : hive.unreadLines()) {
        if (line.comment) {
            continue;
        }
        if (++count <= kListed) {
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(line.number);
        }
    }
    if (count == 0) {
        return {};
    }
    if (count > kListed) {
        numbers += " and " + std::to_string(count - kListed) + " more";
    }
    return "the printer table " + FilePath() + " has " +
           (count == 1 ? "a line" : std::to_string(count) + " lines") +
           " that cannot be read (line " + numbers +
           "); a printer written there may be missing from the list. They are kept as they "
           "are: mend them in a text editor";
}

}  // namespace qtl::registry
