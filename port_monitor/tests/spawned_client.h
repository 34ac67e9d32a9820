// Starts monitor_test_client (a second client process) with posix_spawn,
// which does nothing between the fork and the exec: safe from a test whose
// monitor threads run.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qtl::monitor::testing {

// `in` and `out` become its standard input and output, `extra` (when not
// -1) its descriptor 3. The process id, or -1.
inline pid_t SpawnClient(std::vector<std::string> args, int in, int out, int extra = -1) {
    std::string program = MONITOR_TEST_CLIENT;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // Above the descriptors it becomes, so that no dup2 is onto itself
    // (which would leave the close-on-exec flag and close it).
    const int third = extra >= 0 ? ::fcntl(extra, F_DUPFD_CLOEXEC, 10) : -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (third >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, third, 3);
    }
    pid_t pid = -1;
    const int result =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (third >= 0) {
        ::close(third);
    }
    return result == 0 ? pid : -1;
}

}  // namespace qtl::monitor::testing
