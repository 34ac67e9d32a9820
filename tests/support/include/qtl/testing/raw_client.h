// A bare client of the monitor's socket for the tests: one connection, one
// call at a time, and raw bytes for the malformed cases.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qtl/lm_transport.h"
#include "qtl/runtime_dir.h"

namespace qtl::monitor::testing {

// Each call encodes its request into request_, sends it and reads one reply frame through
// Exchange; HandleCall, StatusCall and DataCall then decode the reply by its shape. The calls
// share request_ and reader_, so one client must not be used from two threads at once.
class RawClient {
  public:
    struct Handle {
        DWORD result = 0xFFFFFFFF;
        lm::WireHandle handle = 0;
    };
    struct Written {
        DWORD result = 0xFFFFFFFF;
        LONG written = -1;
    };
    struct Data {
        DWORD result = 0xFFFFFFFF;
        std::vector<BYTE> bytes;
    };
    // Stands in the result when sending, reading or decoding failed, so a test can tell a lost
    // exchange from a status the monitor sent.
    static constexpr DWORD kBroken = 0xDEAD;  // the exchange failed

    RawClient() {
        DWORD error = 0;
        // The error code is dropped here; a test checks ok() before its first call.
        fd_ = lm::ConnectToMonitor(MonitorSocketPath(), error);
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    Handle Connect(std::u16string_view printer, LONG pid = static_cast<LONG>(::getpid())) {
        lm::EncodeConnectRequest(request_, pid, printer);
        return HandleCall(lm::kPortConnect);
    }
    Handle Disconnect(lm::WireHandle h) {
        lm::EncodeHandleRequest(request_, lm::kPortDisconnect, h);
        return HandleCall(lm::kPortDisconnect);
    }
    Handle Unnamed2(lm::WireHandle h) {
        lm::EncodeHandleRequest(request_, lm::kUnnamed2, h);
        return HandleCall(lm::kUnnamed2);
    }
    DWORD Claim(lm::WireHandle h, LONG timeoutMs) {
        lm::EncodeClaimRequest(request_, h, timeoutMs);
        return StatusCall(lm::kPortClaim);
    }
    DWORD Release(lm::WireHandle h) {
        lm::EncodeHandleRequest(request_, lm::kPortRelease, h);
        return StatusCall(lm::kPortRelease);
    }
    DWORD Unnamed7(lm::WireHandle h) {
        const LONG values[6] = {1, 2, 3, 4, 5, 6};
        lm::EncodeUnnamed7Request(request_, h, values);
        return StatusCall(lm::kUnnamed7);
    }
    Written Write(lm::WireHandle h, const std::vector<BYTE>& data) {
        lm::EncodeWriteRequest(request_, h, data);
        Written out;
        std::span<const BYTE> body;
        if (!Exchange(lm::kPortWrite, body) ||
            !lm::DecodeWriteReply(body, out.result, out.written)) {
            out.result = kBroken;
        }
        return out;
    }
    // The capacity is used twice: the request tells the monitor how much it may return, and
    // DataCall gives the same number to the decoder that checks the reply.
    Data Read(lm::WireHandle h, std::uint32_t capacity) {
        lm::EncodeReadRequest(request_, h, capacity);
        return DataCall(lm::kPortRead, capacity);
    }
    Data IoCtl(lm::WireHandle h, LONG code, std::u16string_view value,
               const std::vector<BYTE>& input, std::uint32_t capacity) {
        lm::EncodeIoCtlRequest(request_, h, code, value, input, capacity);
        return DataCall(lm::kPortIoCtl, capacity);
    }

    // Bypasses request_ and waits for no reply, so a test can send half a frame or a wrong header.
    bool SendRaw(const std::vector<BYTE>& bytes) { return lm::SendAll(fd_, bytes); }
    // Closes the sending direction only; replies can still be read afterwards.
    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // True when the monitor closed the connection (within `ms` real ms).
    bool ClosedByPeer(int ms = 5000) {
        // A timeout counts as still open. After Close() the descriptor is -1, which poll ignores,
        // so the call waits the full time and returns false.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) {
            return false;
        }
        BYTE b;
        // Zero is an orderly end and a negative value an error; both count as closed. If a reply
        // is waiting instead, this takes its first byte, so no further call should be made on that
        // connection.
        return ::recv(fd_, &b, 1, 0) <= 0;
    }

  private:
    // Succeeds only when a whole frame arrives and it names the procedure that was asked for; a
    // reply to another call counts as broken.
    bool Exchange(std::uint16_t procedure, std::span<const BYTE>& body) {
        if (!lm::SendAll(fd_, request_)) {
            return false;
        }
        lm::FrameHeader header;
        return reader_.Read(fd_, lm::MaxReplyBody, header, body) ==
                   lm::FrameReader::Status::kFrame &&
               header.procedure == procedure;
    }
    Handle HandleCall(std::uint16_t procedure) {
        Handle out;
        std::span<const BYTE> body;
        if (!Exchange(procedure, body) || !lm::DecodeHandleReply(body, out.result, out.handle)) {
            out.result = kBroken;
        }
        return out;
    }
    DWORD StatusCall(std::uint16_t procedure) {
        DWORD result = kBroken;
        std::span<const BYTE> body;
        if (!Exchange(procedure, body) || !lm::DecodeStatusReply(body, result)) {
            return kBroken;
        }
        return result;
    }
    Data DataCall(std::uint16_t procedure, std::size_t capacity) {
        Data out;
        std::span<const BYTE> body;
        std::span<const BYTE> bytes;
        if (!Exchange(procedure, body) ||
            !lm::DecodeBytesReply(body, capacity, out.result, bytes)) {
            out.result = kBroken;
            return out;
        }
        // The decoded bytes are a view that owns nothing, so they are copied before the result
        // leaves this method.
        out.bytes.assign(bytes.begin(), bytes.end());
        return out;
    }

    int fd_ = -1;
    lm::FrameReader reader_;
    std::vector<BYTE> request_;
};

}  // namespace qtl::monitor::testing
