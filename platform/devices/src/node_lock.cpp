/*
 * Tells which living process holds a device node, going by its LCK.. file in a lock folder. The
 * node's path gives the file name, the file gives a process id, and the id counts only while such
 * a process exists. Nothing is cached, so the answer describes the moment of the call.
 */
#include "qtl/devices/node_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "qtl/unique_fd.h"

namespace qtl::devices {

namespace {

constexpr std::size_t kMaxLockFileBytes = 64;

// The lock file holds the process id as ten characters of ASCII text (the
// usual form) or as a binary int (an older form).
std::optional<long> ReadPid(const std::string& path) {
    qtl::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        return std::nullopt;
    }
    char bytes[kMaxLockFileBytes] = {};
    // Reading one byte less than the zeroed buffer holds leaves a terminator for strtol.
    const ssize_t got = ::read(fd.get(), bytes, sizeof bytes - 1);
    fd.reset();
    if (got <= 0) {
        return std::nullopt;
    }
    // Four digits such as "1234" also have the size of an int, so the text test has to come before
    // the binary one.
    const bool text = std::all_of(
        bytes, bytes + got, [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '\n'; });
    if (!text && got == static_cast<ssize_t>(sizeof(std::int32_t))) {
        std::int32_t binary = 0;
        std::memcpy(&binary, bytes, sizeof binary);
        if (binary > 0) {
            return binary;
        }
    }
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(bytes, &end, 10);
    if (errno != 0 || end == bytes || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool Alive(long pid) {
    // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists
    // but belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string CommandName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

std::string LockFilePath(const std::string& node, const std::string& lockFolder) {
    std::string name = node.starts_with("/dev/") ? node.substr(5) : node;
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return lockFolder + "/LCK.." + name;
}

std::optional<LockHolder> FindLockHolder(const std::string& node, const std::string& lockFolder) {
    const std::optional<long> pid = ReadPid(LockFilePath(node, lockFolder));
    if (!pid || !Alive(*pid)) {
        return std::nullopt;
    }
    // The name is empty if the process ends between the two checks; the holder is still reported.
    return LockHolder{*pid, CommandName(*pid)};
}

}  // namespace qtl::devices
