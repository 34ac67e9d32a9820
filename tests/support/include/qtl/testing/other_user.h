// Test support: a second local user who plants files in a folder both may
// write. Root takes on a user id that has no account (nothing is added to
// the system); other users cannot, and their tests skip.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace qtl::testing {

// A user id that no account on a test machine has.
inline constexpr uid_t kIntruderUid = 61711;

// Empty when the tests can act as another user; else why not, for a skip.
inline std::string OtherUserUnavailable() {
    return ::geteuid() == 0
               ? std::string()
               : std::string("needs root to act as a second user; run the tests as root");
}

// Runs `action` in a child process as kIntruderUid; true when it returned
// true there.
inline bool AsIntruder(const std::function<bool()>& action) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool done = ::setgroups(0, nullptr) == 0 &&
                          ::setresgid(kIntruderUid, kIntruderUid, kIntruderUid) == 0 &&
                          ::setresuid(kIntruderUid, kIntruderUid, kIntruderUid) == 0 && action();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A folder that every user may write, with the sticky bit (as /tmp is), made
// inside `parent`.
inline std::string MakeSharedFolder(const std::string& parent) {
    const std::string folder = parent + "/shared";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 01777);
    return folder;
}

}  // namespace qtl::testing
