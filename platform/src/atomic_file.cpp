/*
 * Replaces a file's contents as a whole: the bytes go to a temporary file in the target's folder,
 * which is renamed over the target only once everything is written and synced. The order of calls
 * is Open, any number of Write calls, then Commit; destroying the writer or opening it again
 * before Commit drops the temporary file and leaves the target as it was. The first failure is
 * kept in error_, makes later writes do nothing and comes back from Commit, so callers need not
 * check each write.
 */
#include "qtl/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qtl/own_file.h"

namespace qtl {

namespace {

// Bytes gathered before they are written.
constexpr std::size_t kPendingLimit = 64 * 1024;

// "/etc/a" gives "/etc", "/a" gives "/" and a bare "a" gives ".", so the result can always be
// opened as a folder.
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) {
        return ".";
    }
    return cut == 0 ? "/" : path.substr(0, cut);
}

std::string NameOf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The process's umask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CurrentUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (status == nullptr) {
        return mask;
    }
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        // The value is octal: "0022" reads as 022, so a new file gets 0666 & ~022 = 0644. Without
        // such a line the default 022 stands.
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

}  // namespace

DWORD FileWriteError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_CANNOT_MAKE;
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Open(const std::string& path) {
    Abandon();
    error_ = 0;
    problem_.clear();
    if (path.empty()) {
        error_ = ERROR_CANNOT_MAKE;
        return false;
    }
    path_ = path;
    struct stat existing {};
    // A path that does not exist yet fails lstat and is used as given. For a link, path_ becomes
    // its target, so the rename in Commit replaces the target and the link survives.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        path_ = ResolveTrustedLink(path, problem_);
        if (path_.empty()) {
            error_ = ERROR_ACCESS_DENIED;
            return false;
        }
    }
    // Only a regular file is replaced: a folder, device or FIFO of that name
    // is left alone.
    if (::lstat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error_ = ERROR_CANNOT_MAKE;
        problem_ = path_ + " is not a regular file";
        return false;
    }
    // The same folder keeps both names on one file system, which rename needs: "/etc/a" is written
    // as "/etc/.a." plus six characters chosen by mkostemp.
    temp_ = FolderOf(path_) + "/." + NameOf(path_) + ".XXXXXX";
    fd_.reset(::mkostemp(temp_.data(), O_CLOEXEC));
    if (!fd_) {
        error_ = FileWriteError(errno);
        temp_.clear();
        return false;
    }
    return true;
}

// Keeps the first error only, so a later failure during cleanup cannot hide the cause.
void AtomicFileWriter::Fail(int error) {
    if (error_ == 0) {
        error_ = FileWriteError(error);
    }
}

bool AtomicFileWriter::Flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_.get(), pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write may take only part of the bytes, so the loop goes on from `done`. A result of 0
        // would repeat forever and is treated as a full disk.
        if (n <= 0) {
            Fail(n < 0 ? errno : ENOSPC);
            pending_.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    pending_.clear();
    return true;
}

void AtomicFileWriter::Write(std::string_view bytes) {
    if (!fd_ || error_ != 0) {
        return;
    }
    pending_.append(bytes);
    // The limit is checked after appending: 65,000 pending bytes plus 1,000 more make 66,000,
    // above 65,536, and all of them are written at once.
    if (pending_.size() >= kPendingLimit) {
        Flush();
    }
}

DWORD AtomicFileWriter::Commit() {
    // Also reached by a second Commit after a successful one: no descriptor is left, so it returns
    // ERROR_CANNOT_MAKE.
    if (!fd_) {
        return error_ != 0 ? error_ : ERROR_CANNOT_MAKE;
    }
    if (error_ == 0 && Flush()) {
        struct stat old {};
        const bool exists = ::lstat(path_.c_str(), &old) == 0;
        if (exists && !S_ISREG(old.st_mode)) {
            // Something other than a regular file took the name since Open:
            // it is not replaced.
            error_ = ERROR_CANNOT_MAKE;
        } else if (exists) {
            // The new file keeps the old one's owner (where we may) and mode.
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
                (void)!::fchown(fd_.get(), old.st_uid, old.st_gid);
            }
            // Must follow fchown, which can clear the set-user-ID and set-group-ID bits.
            if (::fchmod(fd_.get(), old.st_mode & 07777) != 0) {
                Fail(errno);
            }
        } else if (::fchmod(fd_.get(), 0666 & ~CurrentUmask()) != 0) {
            Fail(errno);
        }
        // Syncing before the rename keeps a crash from leaving the target's name on a file whose
        // data never reached the disk.
        if (error_ == 0 && ::fsync(fd_.get()) != 0) {
            Fail(errno);
        }
    }
    // Closed explicitly because close can report a late write error, which must still prevent the
    // rename.
    if (fd_.close() != 0) {
        Fail(errno);
    }
    if (error_ == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) {
        Fail(errno);
    }
    if (error_ != 0) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return error_;
    }
    // The temporary name no longer exists; forgetting it keeps Abandon from unlinking it later.
    temp_.clear();
    // Make the rename itself durable.
    if (const UniqueFd folder(::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folder) {
        ::fsync(folder.get());
    }
    return 0;
}

void AtomicFileWriter::Abandon() {
    fd_.reset();
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    pending_.clear();
}

// A link that ResolveTrustedLink refuses yields `path` itself, so the result does not show that
// Open would accept it.
std::string WriteTargetOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    std::string problem;
    const std::string target = ResolveTrustedLink(path, problem);
    return target.empty() ? path : target;
}

DWORD ReplaceFileContents(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer;
    if (!writer.Open(path)) {
        return writer.Error();
    }
    writer.Write(bytes);
    return writer.Commit();
}

}  // namespace qtl
