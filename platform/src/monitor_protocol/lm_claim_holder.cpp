/*
 * Asks the monitor over its socket which process holds a printer's port, and converts that answer
 * to and from bytes. AskClaimHolder opens a connection of its own, connects to the printer to get
 * a handle, sends the claim-holder query on that handle and disconnects again. A failure before
 * the answer is decoded gives nullopt, so callers cannot tell an unreachable monitor from a port
 * nobody holds.
 */
#include "qtl/lm_claim_holder.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "qtl/lm_protocol.h"
#include "qtl/lm_transport.h"
#include "qtl/runtime_dir.h"
#include "qtl/unique_fd.h"

namespace qtl::lm {

// The layout is the pid in 4 bytes, lowest first, then the program name without a terminator, cut
// to kMaxClaimHolderProgram. Pid 4660 (0x1234) gives the bytes 34 12 00 00.
std::vector<BYTE> EncodeClaimHolder(const ClaimHolder& holder) {
    const std::size_t length = std::min(holder.program.size(), kMaxClaimHolderProgram);
    std::vector<BYTE> bytes(4 + length);
    const auto pid = static_cast<std::uint32_t>(holder.pid);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<BYTE>(pid >> (8 * i));
    }
    for (std::size_t i = 0; i < length; ++i) {
        bytes[4 + i] = static_cast<BYTE>(holder.program[i]);
    }
    return bytes;
}

bool DecodeClaimHolder(std::span<const BYTE> bytes, ClaimHolder& holder) {
    // Exactly 4 bytes is valid and means an empty program name. The holder is left unchanged on
    // every failure.
    if (bytes.size() < 4 || bytes.size() > 4 + kMaxClaimHolderProgram) {
        return false;
    }
    std::uint32_t pid = 0;
    for (int i = 0; i < 4; ++i) {
        pid |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    // Zero and values with the top bit set are refused, since a process id is positive.
    if (static_cast<std::int32_t>(pid) <= 0) {
        return false;
    }
    holder.pid = static_cast<pid_t>(pid);
    holder.program.assign(bytes.begin() + 4, bytes.end());
    return true;
}

std::string DescribeClaimHolder(const ClaimHolder& holder) {
    const std::string pid = "pid " + std::to_string(holder.pid);
    return holder.program.empty() ? pid : holder.program + " (" + pid + ")";
}

namespace {

// One request and its reply on a connection of its own.
class QueryConnection {
  public:
    // Takes ownership of fd. The limit must be above 0, because a zero SO_RCVTIMEO means waiting
    // without end.
    QueryConnection(int fd, int limitMs) : fd_(fd), limitMs_(limitMs) {
        // A monitor that never answers must not hold the caller.
        timeval wait{};
        // The limit is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
        wait.tv_sec = limitMs / 1000;
        wait.tv_usec = (limitMs % 1000) * 1000;
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    QueryConnection(const QueryConnection&) = delete;
    QueryConnection& operator=(const QueryConnection&) = delete;

    // Sends the request frame and reads the reply's body for `procedure`.
    bool Call(const std::vector<BYTE>& request, std::uint16_t procedure,
              std::span<const BYTE>& body) {
        if (!SendAll(fd_.get(), request)) {
            return false;
        }
        FrameHeader header;
        // limitMs_ bounds a frame once it has begun, while the socket timeout bounds the wait for
        // its first byte. The body points into reader_ and holds until the next Call.
        if (reader_.Read(fd_.get(), MaxReplyBody, header, body, limitMs_) !=
            FrameReader::Status::kFrame) {
            return false;
        }
        // A reply for another procedure, such as a refusal, counts as failure.
        return header.procedure == procedure;
    }

  private:
    UniqueFd fd_;
    int limitMs_;
    FrameReader reader_;
};

}  // namespace

std::optional<ClaimHolder> AskClaimHolder(std::u16string_view printerName, int limitMs) {
    if (printerName.empty() || printerName.size() > kMaxPrinterNameChars) {
        return std::nullopt;
    }
    DWORD error = 0;
    const int fd = ConnectToMonitor(MonitorSocketPath(), error);
    if (fd < 0) {
        return std::nullopt;
    }
    QueryConnection connection(fd, std::max(limitMs, 1));
    std::vector<BYTE> request;
    std::span<const BYTE> body;
    DWORD result = 0;
    WireHandle handle = 0;
    EncodeConnectRequest(request, static_cast<LONG>(::getpid()), printerName);
    // These returns send no disconnect because no usable handle was received.
    if (!connection.Call(request, kPortConnect, body) || !DecodeHandleReply(body, result, handle) ||
        result != ERROR_SUCCESS || handle == 0) {
        return std::nullopt;
    }
    std::optional<ClaimHolder> answer;
    EncodeIoCtlRequest(request, handle, kIoCtlClaimHolder, u"", {},
                       static_cast<std::uint32_t>(kClaimHolderReplyBytes));
    std::span<const BYTE> bytes;
    if (connection.Call(request, kPortIoCtl, body) &&
        DecodeBytesReply(body, kClaimHolderReplyBytes, result, bytes) && result == ERROR_SUCCESS &&
        !bytes.empty()) {
        ClaimHolder holder;
        // Decoding copies the pid and name out of the reader's buffer, which the disconnect call
        // below reuses.
        if (DecodeClaimHolder(bytes, holder)) {
            answer = std::move(holder);
        }
    }
    // The handle is given back whether or not the query succeeded, and the outcome of this call
    // does not change the answer.
    EncodeHandleRequest(request, kPortDisconnect, handle);
    (void)connection.Call(request, kPortDisconnect, body);
    return answer;
}

}  // namespace qtl::lm
