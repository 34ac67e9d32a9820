// Starting a program detached from the calling process, as a daemon is
// started: in a session of its own, not a child of the caller, with standard
// input and output on /dev/null and none of the caller's other descriptors.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qtl::spooler::detail {

struct DetachedStart {
    pid_t pid = -1;  // the started program's process id, -1 when it did not start
    int error = 0;   // errno of the failed fork or exec
};

// Starts `program` (an absolute path) with `arguments` by a double fork and
// execv, never through a shell. Reports whether the exec succeeded, waiting
// for that at most until `deadline`. Leaves no child process to reap.
DetachedStart StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::steady_clock::time_point deadline);

}  // namespace qtl::spooler::detail
