/*
 * Accepts a single listening Unix stream socket from systemd and reads the path a socket is bound
 * to. The count is checked before the kind, and a descriptor that fails either check is closed,
 * leaving only the error text for the caller.
 */
#include "socket_activation.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "qtl/unique_fd.h"

namespace qtl::monitor {

ActivatedSocket TakeActivatedSocket() {
    ActivatedSocket taken;
    // Also marks the handed-over descriptors close-on-exec.
    const int count = sd_listen_fds(1);
    if (count < 0) {
        taken.error = std::string("cannot take the sockets handed over (LISTEN_FDS): ") +
                      std::strerror(-count);
        return taken;
    }
    if (count == 0) {
        return taken;
    }
    if (count != 1) {
        taken.error = "the service manager handed over " + std::to_string(count) +
                      " sockets; the socket unit must list exactly one ListenStream=";
        for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
            UniqueFd unwanted(fd);  // closed at once
        }
        return taken;
    }
    UniqueFd handedOver(SD_LISTEN_FDS_START);
    // The check yields 0 for a wrong kind and a negative value for a failure; both are refused.
    if (sd_is_socket_unix(handedOver.get(), SOCK_STREAM, 1, nullptr, 0) <= 0) {
        taken.error =
            "the socket handed over is not a listening Unix stream socket; the socket unit "
            "must use ListenStream= with a path";
        return taken;
    }
    // From here the caller owns the descriptor and has to close it.
    taken.fd = handedOver.release();
    return taken;
}

std::string BoundPath(int fd) {
    sockaddr_un address{};
    socklen_t length = sizeof address;
    // An unbound socket reports no path bytes, and an abstract name starts with a zero byte;
    // neither is a path.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        length <= offsetof(sockaddr_un, sun_path) || address.sun_path[0] == '\0') {
        return {};
    }
    const std::size_t max = length - offsetof(sockaddr_un, sun_path);
    // A path that fills the whole array has no terminator, so the search is bounded.
    return std::string(address.sun_path, strnlen(address.sun_path, max));
}

}  // namespace qtl::monitor
