// Requests of the language-monitor interface: encoding (client) and decoding
// (monitor). The decoder is the monitor's first line of defence: it checks
// every length against the bytes left and the fixed maxima before it copies.
#include "lm_frame_builder.h"
#include "lm_wire.h"
#include "qtl/lm_protocol.h"

namespace qtl::lm {

bool DecodeRequest(std::uint16_t procedure, std::span<const BYTE> body, Request& out) {
    // The size limit depends on the procedure and is applied before any field is read, so an
    // oversized body costs no parsing or copying.
    if (body.size() > MaxRequestBody(procedure)) {
        return false;
    }
    out.procedure = procedure;
    // A failed read yields zero or an empty value and marks the reader for good. The cases can
    // therefore read field after field unchecked, and Done() below catches a short body as well as
    // surplus bytes. When the result is false, out may be partly filled and must not be used.
    wire::Reader in(body);
    switch (procedure) {
        case kPortConnect:
            out.connect.processId = in.I32();
            out.connect.printerName = in.Text(kMaxPrinterNameChars);
            break;
        case kPortDisconnect:
        case kUnnamed2:
        case kPortRelease:
            out.handleOnly.handle = in.U64();
            break;
        case kPortClaim:
            out.claim.handle = in.U64();
            out.claim.timeoutMs = in.I32();
            break;
        case kPortWrite:
            out.write.handle = in.U64();
            // This is a view into body, not a copy, so body has to stay alive for as long as the
            // request is used.
            out.write.data = in.Blob(kMaxWriteBytes);
            break;
        case kPortRead:
            out.read.handle = in.U64();
            out.read.capacity = in.U32();
            // The capacity is a number the client asks for and not a length of bytes in the
            // message, so the reader has nothing to check it against. It is bounded here.
            if (out.read.capacity > kMaxReadBytes) {
                return false;
            }
            break;
        case kUnnamed7:
            out.unnamed7.handle = in.U64();
            for (LONG& v : out.unnamed7.values) {
                v = in.I32();
            }
            break;
        case kPortIoCtl:
            out.ioctl.handle = in.U64();
            out.ioctl.code = in.I32();
            out.ioctl.value = in.Text(kMaxIoCtlValueChars);
            out.ioctl.input = in.Blob(kMaxIoCtlInBytes);
            out.ioctl.outCapacity = in.U32();
            if (out.ioctl.outCapacity > kMaxIoCtlOutBytes) {
                return false;
            }
            break;
        default:
            return false;
    }
    return in.Done();
}

// The name is written at whatever length it has; the limit of kMaxPrinterNameChars is applied by
// DecodeRequest.
void EncodeConnectRequest(std::vector<BYTE>& out, LONG processId, std::u16string_view printerName) {
    FrameBuilder frame(out, kPortConnect);
    frame.body().I32(processId);
    frame.body().Text(printerName);
}

void EncodeHandleRequest(std::vector<BYTE>& out, std::uint16_t procedure, WireHandle handle) {
    FrameBuilder frame(out, procedure);
    frame.body().U64(handle);
}

void EncodeClaimRequest(std::vector<BYTE>& out, WireHandle handle, LONG timeoutMs) {
    FrameBuilder frame(out, kPortClaim);
    frame.body().U64(handle);
    frame.body().I32(timeoutMs);
}

void EncodeWriteRequest(std::vector<BYTE>& out, WireHandle handle, std::span<const BYTE> data) {
    // The 12 is the u64 handle plus the u32 blob length.
    out.reserve(kHeaderSize + 12 + data.size());
    FrameBuilder frame(out, kPortWrite);
    frame.body().U64(handle);
    frame.body().Blob(data);
}

void EncodeReadRequest(std::vector<BYTE>& out, WireHandle handle, std::uint32_t capacity) {
    FrameBuilder frame(out, kPortRead);
    frame.body().U64(handle);
    frame.body().U32(capacity);
}

// Taking the array by reference fixes the count at six at compile time. The body is 8 + 6 * 4 = 32
// bytes and carries no count of its own.
void EncodeUnnamed7Request(std::vector<BYTE>& out, WireHandle handle, const LONG (&values)[6]) {
    FrameBuilder frame(out, kUnnamed7);
    frame.body().U64(handle);
    for (LONG v : values) {
        frame.body().I32(v);
    }
}

// The order must match the kPortIoCtl case of DecodeRequest, since nothing in the body labels a
// field. A value of 3 units and 5 input bytes make 8 + 4 + (4 + 6) + (4 + 5) + 4 = 35 bytes.
void EncodeIoCtlRequest(std::vector<BYTE>& out, WireHandle handle, LONG code,
                        std::u16string_view value, std::span<const BYTE> input,
                        std::uint32_t outCapacity) {
    FrameBuilder frame(out, kPortIoCtl);
    frame.body().U64(handle);
    frame.body().I32(code);
    frame.body().Text(value);
    frame.body().Blob(input);
    frame.body().U32(outCapacity);
}

}  // namespace qtl::lm
