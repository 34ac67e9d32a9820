// The transport of the language-monitor interface: a Unix-domain stream
// socket in the runtime folder (qtl::MonitorSocketPath()). Framing of the
// messages is in lm_protocol.h; this file has the socket helpers of both
// sides.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qtl/lm_protocol.h"
#include "qtl/unique_fd.h"
#include "qtl/win_types.h"

namespace qtl::lm {

// ---- both sides -------------------------------------------------------------

// Sends all bytes (never raises SIGPIPE). False when the connection failed.
bool SendAll(int fd, std::span<const BYTE> bytes);
// The same, with the open descriptor `passed` going along with the first
// byte (SCM_RIGHTS); the peer's FrameReader keeps it for the frame.
bool SendAllWithDescriptor(int fd, std::span<const BYTE> bytes, int passed);

// Reads whole frames from a stream socket into a buffer of its own. The
// buffer grows with the bytes that have arrived, not with the length a header
// declares (bounded by the maximum body of the frame's procedure), and a
// large one is given back once its frame has been read.
class FrameReader {
  public:
    enum class Status {
        kFrame,      // a whole frame: header and body are valid until the next Read
        kClosed,     // the peer closed the connection between two frames
        kIoError,    // the connection failed
        kMalformed,  // bad header, body beyond the maximum, or a frame cut short
        kTimedOut,   // a frame had begun but did not arrive whole within the limit
    };

    // With `frameLimitMs` of 0 or more, a frame must arrive whole within that
    // many real ms of its first byte; the wait for a frame to begin has no
    // limit.
    Status Read(int fd, std::size_t (*maxBody)(std::uint16_t), FrameHeader& header,
                std::span<const BYTE>& body, int frameLimitMs = -1);

    // Bytes the buffer holds (for tests and the monitor's memory figures).
    std::size_t BufferSize() const { return buffer_.size(); }

    // The first descriptor that came with the frames read since the last
    // DropPassedDescriptors (none: an empty owner). A peer that sends more
    // than a few with one frame has the rest closed at once.
    UniqueFd TakePassedDescriptor();
    // Closes the descriptors nobody took.
    void DropPassedDescriptors() { passed_.clear(); }

  private:
    // Receives until at least `want` bytes are buffered behind start_.
    Status Fill(int fd, std::size_t want);
    // Waits until the socket has bytes or the frame's time is up.
    bool WaitForBytes(int fd);

    // Receives into the free part of the buffer, keeping passed descriptors.
    ssize_t Receive(int fd);

    std::vector<BYTE> buffer_;
    std::vector<UniqueFd> passed_;
    std::size_t start_ = 0;  // first byte of the next frame
    std::size_t end_ = 0;    // end of the received bytes
    int frameLimitMs_ = -1;
    std::int64_t frameDeadlineMs_ = 0;  // monotonic ms; 0 while no frame has begun
};

// ---- client side ------------------------------------------------------------

// Connects to the monitor's socket. Returns the socket (close-on-exec), or
// -1 with `error` set to 1722 (RPC_S_SERVER_UNAVAILABLE) when nothing listens
// there. The endpoint is trusted only in a folder that FolderTrustProblem
// accepts and when the listening process is this user's or root's;
// otherwise nothing is sent, `error` is 5 (ERROR_ACCESS_DENIED) and `why`
// (when given) says what is wrong.
int ConnectToMonitor(const std::string& socketPath, DWORD& error, std::string* why = nullptr);

// Empty when the monitor endpoint at `socketPath` may be trusted (or nothing
// listens there); else what is wrong with it, as ConnectToMonitor's `why`.
std::string MonitorEndpointProblem(const std::string& socketPath);

// ---- server side ------------------------------------------------------------

// True when a process accepts connections at the socket path.
bool SomeoneListens(const std::string& socketPath);

// Binds and listens at the socket path (mode 0600), replacing a stale socket
// file. Returns the listening socket or -1 with errno set.
int ListenAt(const std::string& socketPath);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
// The credentials of the process that connected (SO_PEERCRED).
bool GetPeerCredentials(int fd, PeerCredentials& out);
// Only the monitor's own user and root may use it.
bool PeerAllowed(uid_t peer, uid_t self);

}  // namespace qtl::lm
