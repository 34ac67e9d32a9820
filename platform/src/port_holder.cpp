// Finding the process that holds a device node: its lock file, an flock on
// the node (/proc/locks), or a process that has the node open (/proc/*/fd).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qtl/format.h"
#include "qtl/port_lock.h"
#include "qtl/resolved_path.h"

namespace qtl::portlock {

namespace {

// Numbers of zero or below name no process; /proc/locks shows -1 for locks that belong to an open
// file description.
bool Ignored(pid_t pid, pid_t ignore) {
    return pid <= 0 || pid == ::getpid() || pid == ignore;
}

std::string RealPath(const std::string& path) {
    return ResolvedPath(path);
}

// A lock of another process on the node's inode. Lines look like
//   "3: FLOCK  ADVISORY  WRITE 1234 00:05:123 0 EOF"
// with "->" after the number for a waiter, which holds nothing.
std::optional<pid_t> LockOnInode(const struct stat& node, pid_t ignore) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, id;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->") {
            continue;
        }
        if (!(fields >> mode >> access >> pid >> id)) {
            continue;
        }
        // The device numbers are hexadecimal and the inode is decimal: "00:05:123" is major 0,
        // minor 5, inode 123. They are compared with st_dev, the file system that holds the node,
        // and not with st_rdev, the device the node stands for.
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(id.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) {
            continue;
        }
        if (major == ::major(node.st_dev) && minor == ::minor(node.st_dev) &&
            inode == node.st_ino && !Ignored(static_cast<pid_t>(pid), ignore)) {
            return static_cast<pid_t>(pid);
        }
    }
    return std::nullopt;
}

// A process (as far as this user can look into it) with the node open.
std::optional<pid_t> ProcessWithNodeOpen(const std::string& node, pid_t ignore) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    std::optional<pid_t> found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        // Only names that are numbers to the last character are processes; "self" stops at its
        // first character and is skipped.
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || Ignored(static_cast<pid_t>(pid), ignore)) {
            continue;
        }
        const std::string fdDir = Format("/proc/%ld/fd", pid);
        DIR* fds = ::opendir(fdDir.c_str());
        // The process may have ended, or may belong to a user whose descriptors we cannot list.
        // The search goes on with the next one.
        if (fds == nullptr) {
            continue;
        }
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') {
                continue;
            }
            char target[512];
            const std::string link = fdDir + "/" + fd->d_name;
            // readlink adds no terminator, so the comparison below uses n. It compares whole
            // strings: "/dev/ttyS1" does not match "/dev/ttyS10".
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 &&
                node.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) {
                found = static_cast<pid_t>(pid);
                break;
            }
        }
        ::closedir(fds);
        // The break above leaves only the inner loop. Leaving the outer one here, and not
        // returning from inside, lets both directories be closed.
        if (found) {
            break;
        }
    }
    ::closedir(proc);
    return found;
}

}  // namespace

// Yields an empty name when the process has gone, which DescribeHolder turns into the bare "pid
// 1234" form.
std::string ProgramName(pid_t pid) {
    std::ifstream comm(Format("/proc/%d/comm", static_cast<int>(pid)));
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string DescribeHolder(const Holder& holder) {
    if (holder.program.empty()) {
        return Format("pid %d", static_cast<int>(holder.pid));
    }
    return Format("%s (pid %d)", holder.program.c_str(), static_cast<int>(holder.pid));
}

// The lock file is asked first because it names its owner directly and can be read even when the
// node is missing. The two later searches need the node, and the walk through all processes comes
// last as the most expensive. The third field of the result records which search succeeded.
std::optional<Holder> FindHolder(const std::string& devicePath, pid_t ignore) {
    const LockFileInfo lockFile = ReadLockFile(LockFilePath(devicePath));
    if (lockFile.state == LockState::kLive && !Ignored(lockFile.pid, ignore)) {
        return Holder{lockFile.pid, ProgramName(lockFile.pid), "lock file"};
    }
    struct stat node {};
    if (::stat(devicePath.c_str(), &node) != 0) {
        return std::nullopt;
    }
    if (const auto pid = LockOnInode(node, ignore)) {
        return Holder{*pid, ProgramName(*pid), "flock"};
    }
    if (const auto pid = ProcessWithNodeOpen(RealPath(devicePath), ignore)) {
        return Holder{*pid, ProgramName(*pid), "open"};
    }
    return std::nullopt;
}

}  // namespace qtl::portlock
