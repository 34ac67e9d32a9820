// Replies of the language-monitor interface: encoding (monitor) and decoding
// (client). The client trusts no count: each is checked against the message
// and against what it asked for.
#include "lm_frame_builder.h"
#include "lm_wire.h"
#include "qtl/lm_protocol.h"

namespace qtl::lm {

// The body is a single u32, and DecodeStatusReply accepts exactly those four bytes.
void EncodeStatusReply(std::vector<BYTE>& out, std::uint16_t procedure, DWORD result) {
    FrameBuilder frame(out, procedure);
    frame.body().U32(result);
}

// kRefused takes the place of the procedure number, so a refusal has the same body as a status
// reply and decodes the same way.
void EncodeRefusal(std::vector<BYTE>& out, DWORD result) {
    EncodeStatusReply(out, kRefused, result);
}

void EncodeHandleReply(std::vector<BYTE>& out, std::uint16_t procedure, DWORD result,
                       WireHandle handle) {
    FrameBuilder frame(out, procedure);
    frame.body().U32(result);
    frame.body().U64(handle);
}

void EncodeWriteReply(std::vector<BYTE>& out, DWORD result, LONG written) {
    FrameBuilder frame(out, kPortWrite);
    frame.body().U32(result);
    frame.body().I32(written);
}

void EncodeBytesReply(std::vector<BYTE>& out, std::uint16_t procedure, DWORD result,
                      std::span<const BYTE> bytes) {
    // The 8 is the u32 result plus the u32 length that Blob writes before the data. Reserving
    // first saves regrowing the buffer when a large read is appended.
    out.reserve(kHeaderSize + 8 + bytes.size());
    FrameBuilder frame(out, procedure);
    frame.body().U32(result);
    frame.body().Blob(bytes);
}

bool DecodeStatusReply(std::span<const BYTE> body, DWORD& result) {
    wire::Reader in(body);
    result = in.U32();
    return in.Done();
}

bool DecodeHandleReply(std::span<const BYTE> body, DWORD& result, WireHandle& handle) {
    wire::Reader in(body);
    result = in.U32();
    handle = in.U64();
    return in.Done();
}

// Both outputs are assigned even when this returns false: a body of four bytes gives a result and
// a written count of 0. Test the return value before using either.
bool DecodeWriteReply(std::span<const BYTE> body, DWORD& result, LONG& written) {
    wire::Reader in(body);
    result = in.U32();
    written = in.I32();
    return in.Done();
}

// The span points into body, so body must outlive it. With capacity 16, a length of 17 fails the
// reader and leaves the span empty.
bool DecodeBytesReply(std::span<const BYTE> body, std::size_t capacity, DWORD& result,
                      std::span<const BYTE>& bytes) {
    wire::Reader in(body);
    result = in.U32();
    bytes = in.Blob(capacity);
    return in.Done();
}

}  // namespace qtl::lm
