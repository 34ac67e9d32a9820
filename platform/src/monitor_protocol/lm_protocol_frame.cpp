/*
 * Defines the 8-byte frame header and the largest body each procedure may carry in either
 * direction. A frame reader decodes the header and passes it to HeaderAcceptable with the limit
 * function for its direction, so an unknown procedure or an oversized length is refused before the
 * body is read.
 */
#include <cstring>

#include "qtl/lm_protocol.h"

namespace qtl::lm {

namespace {
constexpr std::size_t kHandle = 8;
constexpr std::size_t kLong = 4;
}  // namespace

// Limits are sums of the field sizes on the wire, with 2 bytes for each UTF-16 unit of a name. An
// unlisted procedure gives 0, which HeaderAcceptable treats as a refusal.
std::size_t MaxRequestBody(std::uint16_t procedure) {
    switch (procedure) {
        case kPortConnect:
            return kLong + kLong + 2 * kMaxPrinterNameChars;
        case kPortDisconnect:
        case kUnnamed2:
        case kPortRelease:
            return kHandle;
        case kPortClaim:
        case kPortRead:
            return kHandle + kLong;
        case kPortWrite:
            return kHandle + kLong + kMaxWriteBytes;
        case kUnnamed7:
            return kHandle + 6 * kLong;
        case kPortIoCtl:
            return kHandle + kLong + kLong + 2 * kMaxIoCtlValueChars + kLong + kMaxIoCtlInBytes +
                   kLong;
        default:
            return 0;
    }
}

std::size_t MaxReplyBody(std::uint16_t procedure) {
    switch (procedure) {
        case kPortConnect:
        case kPortDisconnect:
        case kUnnamed2:
            return kLong + kHandle;
        case kPortClaim:
        case kPortRelease:
        case kUnnamed7:
            return kLong;
        case kPortWrite:
            return kLong + kLong;
        case kPortRead:
            return kLong + kLong + kMaxReadBytes;
        case kPortIoCtl:
            return kLong + kLong + kMaxIoCtlOutBytes;
        // A refusal exists as a reply only; MaxRequestBody gives 0 for it.
        case kRefused:
            return kLong;
        default:
            return 0;
    }
}

// Writes the length at offset 0, the procedure at 4 and the version at 6, in the machine's own
// byte order; out needs 8 bytes.
void EncodeHeader(const FrameHeader& header, BYTE* out) {
    std::memcpy(out, &header.bodyLength, 4);
    std::memcpy(out + 4, &header.procedure, 2);
    std::memcpy(out + 6, &header.version, 2);
}

FrameHeader DecodeHeader(const BYTE* in) {
    FrameHeader header;
    // Copying with memcpy works at any address, and a frame can start anywhere in the receive
    // buffer.
    std::memcpy(&header.bodyLength, in, 4);
    std::memcpy(&header.procedure, in + 4, 2);
    std::memcpy(&header.version, in + 6, 2);
    return header;
}

bool HeaderAcceptable(const FrameHeader& header, std::size_t (*maxBody)(std::uint16_t)) {
    if (header.version != kProtocolVersion) {
        return false;
    }
    const std::size_t max = maxBody(header.procedure);
    // This is an upper limit, so shorter bodies pass. A kPortClaim request may have up to 8 + 4 =
    // 12 bytes, and 13 is refused.
    return max > 0 && header.bodyLength <= max;
}

}  // namespace qtl::lm
