#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qtl/lm_transport.h"
#include "qtl/runtime_dir.h"
#include "qtl/unique_fd.h"

namespace qtl::lm {

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A new stream socket and the address of `path` for it; none (errno set)
// when the path does not fit an address or no socket can be had.
UniqueFd SocketFor(const std::string& path, sockaddr_un& address) {
    if (!MakeAddress(path, address)) {
        errno = ENAMETOOLONG;
        return UniqueFd();
    }
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

UniqueFd ConnectSocket(const std::string& path) {
    sockaddr_un address;
    UniqueFd fd = SocketFor(path, address);
    if (!fd) {
        return fd;
    }
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        fd.reset();  // keeps errno
    }
    return fd;
}

}  // namespace

bool SendAll(int fd, std::span<const BYTE> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool SendAllWithDescriptor(int fd, std::span<const BYTE> bytes, int passed) {
    if (bytes.empty()) {
        return false;  // a descriptor needs a byte to travel with
    }
    iovec data{const_cast<BYTE*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return false;
    }
    return SendAll(fd, bytes.subspan(static_cast<std::size_t>(n)));
}

int ConnectToMonitor(const std::string& socketPath, DWORD& error, std::string* why) {
    // Another local user must not be able to stand in for the monitor: a
    // socket in a folder that others control, or one whose listener runs as
    // someone else, gets nothing from us.
    const std::size_t slash = socketPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : socketPath.substr(0, slash);
    std::string problem = FolderTrustProblem(folder);
    if (!problem.empty()) {
        error = ERROR_ACCESS_DENIED;
        if (why != nullptr) {
            *why = std::move(problem);
        }
        return -1;
    }
    UniqueFd fd = ConnectSocket(socketPath);
    if (!fd) {
        error = RPC_S_SERVER_UNAVAILABLE;
        return -1;
    }
    PeerCredentials peer;
    if (!GetPeerCredentials(fd.get(), peer) || !PeerAllowed(peer.uid, ::getuid())) {
        fd.reset();
        error = ERROR_ACCESS_DENIED;
        if (why != nullptr) {
            *why = "the process listening at " + socketPath + " (pid " + std::to_string(peer.pid) +
                   ") runs as " + UserText(peer.uid) + ", not as you";
        }
        return -1;
    }
    return fd.release();
}

std::string MonitorEndpointProblem(const std::string& socketPath) {
    DWORD error = 0;
    std::string why;
    UniqueFd connection(ConnectToMonitor(socketPath, error, &why));
    return why;
}

bool SomeoneListens(const std::string& socketPath) {
    return static_cast<bool>(ConnectSocket(socketPath));
}

int ListenAt(const std::string& socketPath) {
    sockaddr_un address;
    UniqueFd fd = SocketFor(socketPath, address);
    if (!fd) {
        return -1;
    }
    // A socket file that nobody listens at is left over from a monitor that
    // ended without cleaning up.
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
        ::unlink(socketPath.c_str());
    }
    const mode_t oldMask = ::umask(0177);
    const int rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(oldMask);
    if (rc != 0 || ::listen(fd.get(), 64) != 0) {
        return -1;  // closing keeps errno
    }
    return fd.release();
}

bool GetPeerCredentials(int fd, PeerCredentials& out) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        return false;
    }
    out.pid = cred.pid;
    out.uid = cred.uid;
    out.gid = cred.gid;
    return true;
}

bool PeerAllowed(uid_t peer, uid_t self) {
    return peer == self || peer == 0;
}

}  // namespace qtl::lm
