#include "qtl/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qtl/unique_fd.h"

namespace qtl {

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO (named pipe)";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    // Null makes the caller fall back to a general wording.
    return nullptr;
}

bool SameVersion(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino;
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string& why) {
    if (path.empty()) {
        why = "no file name was given";
        return -1;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    // The type is checked on the open descriptor, not the path, so the answer holds for the very
    // file that will be read.
    if (::fstat(fd.get(), &info) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        const char* kind = KindOf(info.st_mode);
        why = kind != nullptr ? std::string("it is ") + kind + ", not a regular file"
                              : std::string("it is not a regular file");
        return -1;
    }
    // Non-blocking mode was wanted for the open alone; the caller gets a descriptor with ordinary
    // blocking reads.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd.release();
}

std::string RegularFileProblem(const std::string& path) {
    std::string why;
    // The descriptor is closed on return; only the reason is kept, and it stays empty when the
    // file could be opened.
    UniqueFd opened(OpenRegularFile(path, why));
    return why;
}

FileSnapshot ReadFileSnapshot(const std::string& path, std::int64_t limit) {
    std::string why;
    const UniqueFd fd(OpenRegularFile(path, why));
    if (!fd) {
        FileSnapshot snapshot;
        snapshot.why = std::move(why);
        return snapshot;
    }
    return ReadOpenFileSnapshot(fd.get(), limit);
}

FileSnapshot ReadOpenFileSnapshot(int fd, std::int64_t limit) {
    FileSnapshot snapshot;
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        snapshot.why = std::strerror(errno);
        return snapshot;
    }
    snapshot.size = before.st_size;
    if (before.st_size > limit) {
        snapshot.status = FileSnapshot::Status::kTooLarge;
        snapshot.why = "it has " + std::to_string(before.st_size) + " bytes, more than " +
                       std::to_string(limit);
        return snapshot;
    }
    snapshot.bytes.resize(static_cast<std::size_t>(before.st_size));
    std::size_t done = 0;
    bool grew = false;
    for (;;) {
        char* into = snapshot.bytes.data() + done;
        std::size_t room = snapshot.bytes.size() - done;
        char probe = 0;
        if (room == 0) {
            // One byte more than the size said shows a file that grew.
            into = &probe;
            room = 1;
        }
        const ssize_t n = ::read(fd, into, room);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            snapshot.status = FileSnapshot::Status::kReadError;
            snapshot.why = std::strerror(errno);
            return snapshot;
        }
        if (n == 0) {
            break;
        }
        if (into == &probe) {
            grew = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    struct stat after {};
    const bool statted = ::fstat(fd, &after) == 0;
    if (grew || done != snapshot.bytes.size() || !statted || !SameVersion(before, after)) {
        snapshot.status = FileSnapshot::Status::kChanged;
        snapshot.why = "it changed while it was being read";
        snapshot.bytes.clear();
        return snapshot;
    }
    snapshot.status = FileSnapshot::Status::kOk;
    return snapshot;
}

}  // namespace qtl
