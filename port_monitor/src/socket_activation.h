// A listening socket handed over by systemd when it starts the monitor for
// its socket unit (LISTEN_FDS and LISTEN_PID in the environment).
#pragma once

#include <string>

namespace qtl::monitor {

struct ActivatedSocket {
    int fd = -1;        // the listening socket, or -1
    std::string error;  // set when something was handed over that cannot be served
};

// Takes the handed-over socket and removes the variables from the
// environment, so that no program started later takes them for its own. No
// socket and no error when none was handed over; an error unless exactly one
// listening Unix stream socket was.
ActivatedSocket TakeActivatedSocket();

// The path the socket is bound to (empty when it has none).
std::string BoundPath(int fd);

}  // namespace qtl::monitor
