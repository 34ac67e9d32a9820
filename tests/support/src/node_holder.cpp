#include "qtl/testing/node_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qtl::testing {

NodeHolder::NodeHolder(const std::string& flockPath)
    : NodeHolder(flockPath.empty() ? Hold::kNothing : Hold::kFlock, flockPath) {}

NodeHolder::NodeHolder(Hold hold, const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on: the test may run threads.
        ::close(ready[0]);
        if (hold != Hold::kNothing) {
            // O_NONBLOCK: a serial line without carrier must not hold the open.
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0 || (hold == Hold::kFlock && ::flock(fd, LOCK_EX) != 0)) {
                ::_exit(1);
            }
        }
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // The child's byte, or the end of the pipe when it could not hold the node.
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
}

void NodeHolder::End() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

}  // namespace qtl::testing
