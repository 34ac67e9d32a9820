// Fuzz target for the port monitor's request decoder (and the client's reply
// decoders): the input is a stream of frames of any bytes. Every frame whose
// header is acceptable is decoded; a request that decodes must encode back
// to exactly the same frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "qtl/lm_protocol.h"

namespace {

namespace lm = qtl::lm;

// The procedure decides which member of the request is read, so each case must pair a procedure
// with the member that belongs to it.
void Reencode(const lm::Request& r, std::vector<BYTE>& out) {
    switch (r.procedure) {
        case lm::kPortConnect:
            lm::EncodeConnectRequest(out, r.connect.processId, r.connect.printerName);
            break;
        case lm::kPortDisconnect:
        case lm::kUnnamed2:
        case lm::kPortRelease:
            lm::EncodeHandleRequest(out, r.procedure, r.handleOnly.handle);
            break;
        case lm::kPortClaim:
            lm::EncodeClaimRequest(out, r.claim.handle, r.claim.timeoutMs);
            break;
        case lm::kPortWrite:
            lm::EncodeWriteRequest(out, r.write.handle, r.write.data);
            break;
        case lm::kPortRead:
            lm::EncodeReadRequest(out, r.read.handle, r.read.capacity);
            break;
        case lm::kUnnamed7:
            lm::EncodeUnnamed7Request(out, r.unnamed7.handle, r.unnamed7.values);
            break;
        case lm::kPortIoCtl:
            lm::EncodeIoCtlRequest(out, r.ioctl.handle, r.ioctl.code, r.ioctl.value, r.ioctl.input,
                                   r.ioctl.outCapacity);
            break;
        default:
            // A procedure that decodes but has no case above ends the run, so a new kind of
            // request needs its encoder added here too.
            std::abort();
    }
}

// Tries the four reply decoders on the same bytes, whatever procedure the frame names. A refusal
// is a normal outcome, so the first three results are ignored.
void DecodeReplies(std::span<const BYTE> body) {
    DWORD result = 0;
    lm::WireHandle handle = 0;
    LONG written = 0;
    std::span<const BYTE> bytes;
    lm::DecodeStatusReply(body, result);
    lm::DecodeHandleReply(body, result, handle);
    lm::DecodeWriteReply(body, result, written);
    // The 1024 is the capacity handed to the decoder: accepting a body and returning 1025 bytes
    // from it would break that limit.
    if (lm::DecodeBytesReply(body, 1024, result, bytes) && bytes.size() > 1024) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const BYTE> input(data, size);
    std::vector<BYTE> again;
    while (input.size() >= lm::kHeaderSize) {
        const lm::FrameHeader header = lm::DecodeHeader(input.data());
        // The loop condition guarantees a full header, so the subtraction cannot wrap. After a
        // refused header or a body cut short there is no reliable start for a next frame, and the
        // rest of the input is dropped.
        if (!lm::HeaderAcceptable(header, lm::MaxRequestBody) ||
            input.size() - lm::kHeaderSize < header.bodyLength) {
            break;
        }
        const auto frame = input.first(lm::kHeaderSize + header.bodyLength);
        const auto body = frame.subspan(lm::kHeaderSize);
        lm::Request request;
        if (lm::DecodeRequest(header.procedure, body, request)) {
            Reencode(request, again);
            // The sizes are compared first, so that memcmp stays within both buffers.
            if (again.size() != frame.size() ||
                std::memcmp(again.data(), frame.data(), frame.size()) != 0) {
                std::abort();
            }
        }
        DecodeReplies(body);
        // The header is consumed even when the body is empty, so each pass makes progress.
        input = input.subspan(frame.size());
    }
    return 0;
}
