// Who holds a device node, and the UUCP lock files that terminal programs use
// to say so: "<lock folder>/LCK..<node>" holding the owner's process id as
// ten ASCII digits and a line feed. The lock folder is $QTL_LOCK_DIR, else
// /var/lock.
//
// The port monitor takes such a lock for every node it opens; the tools use
// the same reading to tell the technician which program holds a printer's
// port.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "qtl/device_errors.h"
#include "qtl/win_types.h"

namespace qtl::portlock {

// The folder of the lock files.
std::string LockDir();

// The node's name in lock file names: the path below /dev of the node the
// path leads to (links followed) with '/' as '_' ("ttyUSB0", "usb_lp0",
// "pts_3"); the last path component for a node outside /dev.
std::string NodeLockName(const std::string& devicePath);
// "<lock folder>/LCK..<node name>".
std::string LockFilePath(const std::string& devicePath);

enum class LockState {
    kNone,     // no lock file
    kLive,     // held by a running process
    kStale,    // names a process that is gone
    kGarbage,  // unreadable content: no process id can be read from it
    kFresh,    // empty and only just made: its owner is still writing it
};

struct LockFileInfo {
    LockState state = LockState::kNone;
    pid_t pid = 0;        // for kLive and kStale
    std::string content;  // the first bytes, printable, for messages about garbage
};

// Reads a lock file: ASCII decimal (with blanks around), or a 4-byte binary
// process id as some old programs write it.
LockFileInfo ReadLockFile(const std::string& lockFile);

// The program of a running process (its command name), or "" when unknown.
std::string ProgramName(pid_t pid);

struct Holder {
    pid_t pid = 0;
    std::string program;  // may be empty when it cannot be seen
    std::string how;      // "lock file", "flock", "open"
};

// Another process that holds the node: a live lock file, an flock on the
// node, or (last) a process that has it open, as far as this user can see.
// Processes `ignore` and this process are never named.
std::optional<Holder> FindHolder(const std::string& devicePath, pid_t ignore = 0);

// "PROGRAM (pid N)", "pid N" without a program name.
std::string DescribeHolder(const Holder& holder);

// A UUCP lock taken for this process. Released (the file removed while it
// still names this process) when destroyed.
class UucpLock {
  public:
    UucpLock() = default;
    ~UucpLock();
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    bool held() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    void Release();

  private:
    friend struct UucpLockAccess;
    std::string path_;
};

struct UucpLockResult {
    // 0; or ERROR_SHARING_VIOLATION with `holder` set when another process
    // holds the lock.
    DWORD result = ERROR_SUCCESS;
    std::optional<Holder> holder;
    // Something the log should say though the lock did not fail: a stale or
    // garbage lock file that was removed, a folder that cannot be written.
    std::string note;
};

// Takes the lock file of the node, removing a stale or garbage one. Where the
// lock folder is missing or cannot be written, nothing is taken (the result
// is still 0 unless a live lock of another process is there).
UucpLockResult AcquireUucpLock(const std::string& devicePath, UucpLock& lock);

}  // namespace qtl::portlock
