/*
 * Loads the registry table from a text file and rewrites it as a whole. A change goes through
 * UpdateFile, which resolves the path, takes an exclusive lock, reads and parses the file, runs
 * the callback on the Hive and hands the serialized result to ReplaceFile. Load takes no lock: the
 * rename in ReplaceFile swaps the contents in one step, so a reader that opens the path gets
 * either the old file or the new one.
 */
#include "registry_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace qtl::registry {

namespace {

constexpr const char* kDefaultPath = "/etc/qtl/registry.reg";

// Closes a descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// A symbolic link is followed, so that writing replaces its target and the
// link stays.
std::string WritePath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    // Given null, realpath allocates the result, so it is freed below once copied. It fails for a
    // link whose target is missing, and the path is then returned unresolved.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

std::string Folder(const std::string& path) {
    // "a.reg" gives ".", "/a.reg" gives "/" and "/etc/qtl/registry.reg" gives "/etc/qtl".
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) {
        return ".";
    }
    return cut == 0 ? "/" : path.substr(0, cut);
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // write() may take only part of the bytes, so the next round goes on from here.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the new contents beside the file and renames them over it.
DWORD ReplaceFile(const std::string& path, const std::string& bytes) {
    // The temporary file shares the target's folder because rename cannot cross file systems. Its
    // name is fixed, so callers must hold the lock UpdateFile takes, or two writers would truncate
    // each other's work.
    const std::string temp = path + ".tmp";
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) {
        return ERROR_ACCESS_DENIED;
    }
    struct stat st {};
    bool ok = true;
    if (::stat(path.c_str(), &st) == 0) {
        // The mode given to open() is cut by the umask; fchmod is not, so a replaced file keeps
        // its exact permissions.
        ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the name pointing to
    // incomplete contents.
    ok = ok && WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // close() stands first so that it runs even when an earlier step failed, and release() keeps
    // the destructor from closing the same number again.
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return ERROR_ACCESS_DENIED;
    }
    // Make the rename itself durable.
    Fd folder(::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
    return ERROR_SUCCESS;
}

}  // namespace

namespace detail {

DWORD ReadHiveFile(const std::string& path, Hive& hive) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            // A missing file counts as an empty table, not as an error.
            hive = Hive();
            return ERROR_SUCCESS;
        }
        return ERROR_ACCESS_DENIED;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return ERROR_ACCESS_DENIED;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return ERROR_ACCESS_DENIED;
        }
        if (n == 0) {
            break;
        }
        // Tested before appending, so the text never grows past kMaxFileBytes even if the size
        // from fstat is out of date.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
            return ERROR_NOT_ENOUGH_MEMORY;  // grew while being read
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    hive = Hive::Parse(bytes);
    return ERROR_SUCCESS;
}

DWORD UpdateFile(const std::function<DWORD(Hive&)>& change) {
    const std::string path = WritePath(FilePath());
    // The lock sits on a file of its own because each update replaces the registry file: a lock on
    // that would stay with the old inode, and the next writer would lock the new one without
    // waiting.
    const std::string lockPath = path + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (lockFd < 0 && errno == EACCES) {
        // A lock file made by another member of a shared table's group (with
        // that user's umask): locking needs no write access to it.
        lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    Fd lock(lockFd);
    if (lock.get() < 0) {
        return ERROR_ACCESS_DENIED;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return ERROR_ACCESS_DENIED;
        }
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
            // kNothingToWrite lets a callback end the update successfully with the file left
            // untouched.
            return result == kNothingToWrite ? ERROR_SUCCESS : result;
        }
        return ReplaceFile(path, hive.Serialize());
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

// A file that cannot be read looks the same as an empty table here; callers that need the error
// code have to use ReadHiveFile.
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

}  // namespace qtl::registry
