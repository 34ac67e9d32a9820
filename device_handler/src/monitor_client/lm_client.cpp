// The nine remote procedures as the client marshals them. Checks that the
// RPC layer would make (null pointers, null context handles, impossible
// lengths) come first; then one request and one reply on a borrowed
// connection.
#include "monitor_client/lm_client.h"

#include <algorithm>
#include <vector>

#include "monitor_client/lm_connection_pool.h"
#include "qtl/lm_protocol.h"
#include "qtl/text.h"

namespace norvik {

namespace lm = qtl::lm;

namespace {

constexpr RpcOutcome Raised(DWORD code) {
    return {code, true};
}
constexpr RpcOutcome Result(DWORD code) {
    return {code, false};
}

// Sends the request frame and decodes the reply with `decode`. Transport
// failures and broken replies are raised as 1726 (nothing listening: 1722);
// a monitor that refused the connection raises the code of its refusal frame
// (1723, too many connections). The connection goes back to the pool only
// after a clean exchange.
template <typename Decode>
RpcOutcome Call(const std::vector<BYTE>& request, std::uint16_t procedure, Decode&& decode) {
    DWORD error = RPC_S_SERVER_UNAVAILABLE;
    auto connection = Pool().Borrow(error);
    if (connection == nullptr) {
        return Raised(error);
    }
    // A refused connection may be closed before the request is taken: its
    // refusal frame is read all the same.
    const bool sent = lm::SendAll(connection->fd.get(), request);
    lm::FrameHeader header;
    std::span<const BYTE> body;
    const auto status =
        connection->reader.Read(connection->fd.get(), lm::MaxReplyBody, header, body);
    if (status == lm::FrameReader::Status::kFrame && header.procedure == lm::kRefused) {
        DWORD refusal = RPC_S_CALL_FAILED;
        return Raised(lm::DecodeStatusReply(body, refusal) && refusal != 0 ? refusal
                                                                           : RPC_S_CALL_FAILED);
    }
    if (!sent || status != lm::FrameReader::Status::kFrame || header.procedure != procedure ||
        !decode(body)) {
        return Raised(RPC_S_CALL_FAILED);
    }
    Pool().GiveBack(std::move(connection));
    return Result(ERROR_SUCCESS);
}

// The request buffer of the calling thread, reused from call to call.
std::vector<BYTE>& RequestBuffer() {
    thread_local std::vector<BYTE> buffer;
    return buffer;
}

RpcOutcome StatusCall(std::uint16_t procedure) {
    DWORD result = 0;
    const RpcOutcome outcome = Call(RequestBuffer(), procedure, [&](std::span<const BYTE> body) {
        return lm::DecodeStatusReply(body, result);
    });
    return outcome.raised ? outcome : Result(result);
}

// A call whose reply carries a status and at most `capacity` bytes: the bytes
// go to `out` and their number to `length`, both only after a clean exchange.
RpcOutcome BytesCall(std::uint16_t procedure, std::size_t capacity, BYTE* out, LONG* length) {
    DWORD result = 0;
    std::span<const BYTE> bytes;
    const RpcOutcome outcome = Call(RequestBuffer(), procedure, [&](std::span<const BYTE> body) {
        if (!lm::DecodeBytesReply(body, capacity, result, bytes)) {
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), out);
        return true;
    });
    if (outcome.raised) {
        return outcome;
    }
    *length = static_cast<LONG>(bytes.size());
    return Result(result);
}

}  // namespace

RpcOutcome portConnect(PortContextHandle* phPort, const char16_t* printerName, LONG processId) {
    if (phPort == nullptr || printerName == nullptr) {
        return Raised(RPC_X_NULL_REF_POINTER);
    }
    if (!IsBound()) {
        return Raised(RPC_S_INVALID_BINDING);
    }
    const std::u16string_view name = qtl::U16View(printerName);
    if (name.size() > lm::kMaxPrinterNameChars) {
        return Raised(ERROR_INVALID_PARAMETER);
    }
    lm::EncodeConnectRequest(RequestBuffer(), processId, name);
    DWORD result = 0;
    lm::WireHandle handle = 0;
    const RpcOutcome outcome = Call(
        RequestBuffer(), lm::kPortConnect,
        [&](std::span<const BYTE> body) { return lm::DecodeHandleReply(body, result, handle); });
    if (outcome.raised) {
        return outcome;
    }
    *phPort = handle;
    return Result(result);
}

RpcOutcome portDisconnect(PortContextHandle* phPort) {
    if (phPort == nullptr) {
        return Raised(RPC_X_NULL_REF_POINTER);
    }
    if (*phPort == 0) {
        return Raised(RPC_X_SS_IN_NULL_CONTEXT);
    }
    lm::EncodeHandleRequest(RequestBuffer(), lm::kPortDisconnect, *phPort);
    DWORD result = 0;
    lm::WireHandle handle = 0;
    const RpcOutcome outcome = Call(
        RequestBuffer(), lm::kPortDisconnect,
        [&](std::span<const BYTE> body) { return lm::DecodeHandleReply(body, result, handle); });
    if (outcome.raised) {
        return outcome;
    }
    *phPort = handle;
    return Result(result);
}

RpcOutcome portClaim(PortContextHandle hPort, LONG claimTimeoutMs) {
    if (hPort == 0) {
        return Raised(RPC_X_SS_IN_NULL_CONTEXT);
    }
    lm::EncodeClaimRequest(RequestBuffer(), hPort, claimTimeoutMs);
    return StatusCall(lm::kPortClaim);
}

RpcOutcome portRelease(PortContextHandle hPort) {
    if (hPort == 0) {
        return Raised(RPC_X_SS_IN_NULL_CONTEXT);
    }
    lm::EncodeHandleRequest(RequestBuffer(), lm::kPortRelease, hPort);
    return StatusCall(lm::kPortRelease);
}

RpcOutcome portWrite(PortContextHandle hPort, const BYTE* data, LONG count, LONG* written) {
    if (hPort == 0) {
        return Raised(RPC_X_SS_IN_NULL_CONTEXT);
    }
    if (written == nullptr || (data == nullptr && count > 0)) {
        return Raised(RPC_X_NULL_REF_POINTER);
    }
    if (count < 0) {
        return Raised(ERROR_INVALID_PARAMETER);
    }
    // One call of the procedure; a write beyond the largest message goes in
    // several messages, stopping at the first that does not go through.
    *written = 0;
    LONG done = 0;
    do {
        const auto chunk =
            std::min<std::size_t>(static_cast<std::size_t>(count - done), lm::kMaxWriteBytes);
        lm::EncodeWriteRequest(RequestBuffer(), hPort, std::span<const BYTE>(data + done, chunk));
        DWORD result = 0;
        LONG chunkWritten = 0;
        const RpcOutcome outcome =
            Call(RequestBuffer(), lm::kPortWrite, [&](std::span<const BYTE> body) {
                return lm::DecodeWriteReply(body, result, chunkWritten) && chunkWritten >= 0 &&
                       static_cast<std::size_t>(chunkWritten) <= chunk;
            });
        if (outcome.raised) {
            return outcome;
        }
        done += chunkWritten;
        *written = done;
        if (result != ERROR_SUCCESS || static_cast<std::size_t>(chunkWritten) < chunk) {
            return Result(result);
        }
    } while (done < count);
    return Result(ERROR_SUCCESS);
}

RpcOutcome portRead(PortContextHandle hPort, BYTE* buffer, LONG* inOutLen) {
    if (hPort == 0) {
        return Raised(RPC_X_SS_IN_NULL_CONTEXT);
    }
    if (inOutLen == nullptr || (buffer == nullptr && *inOutLen > 0)) {
        return Raised(RPC_X_NULL_REF_POINTER);
    }
    if (*inOutLen < 0) {
        return Raised(ERROR_INVALID_PARAMETER);
    }
    const auto capacity =
        std::min<std::size_t>(static_cast<std::size_t>(*inOutLen), lm::kMaxReadBytes);
    lm::EncodeReadRequest(RequestBuffer(), hPort, static_cast<std::uint32_t>(capacity));
    return BytesCall(lm::kPortRead, capacity, buffer, inOutLen);
}

RpcOutcome portIoCtl(PortContextHandle hPort, LONG code, const char16_t* value, const BYTE* in,
                     LONG inLen, BYTE* out, LONG* inOutOutLen) {
    if (hPort == 0) {
        return Raised(RPC_X_SS_IN_NULL_CONTEXT);
    }
    if (value == nullptr || inOutOutLen == nullptr || (in == nullptr && inLen > 0) ||
        (out == nullptr && *inOutOutLen > 0)) {
        return Raised(RPC_X_NULL_REF_POINTER);
    }
    const std::u16string_view valueText = qtl::U16View(value);
    if (inLen < 0 || *inOutOutLen < 0 || valueText.size() > lm::kMaxIoCtlValueChars ||
        static_cast<std::size_t>(inLen) > lm::kMaxIoCtlInBytes) {
        return Raised(ERROR_INVALID_PARAMETER);
    }
    const auto capacity =
        std::min<std::size_t>(static_cast<std::size_t>(*inOutOutLen), lm::kMaxIoCtlOutBytes);
    lm::EncodeIoCtlRequest(RequestBuffer(), hPort, code, valueText,
                           std::span<const BYTE>(in, static_cast<std::size_t>(inLen)),
                           static_cast<std::uint32_t>(capacity));
    return BytesCall(lm::kPortIoCtl, capacity, out, inOutOutLen);
}

}  // namespace norvik
