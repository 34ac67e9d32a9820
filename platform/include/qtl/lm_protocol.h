// Messages of the language-monitor interface between the device handler
// (client) and the port monitor (server) over a Unix-domain stream socket.
//
// Every message is a frame: an 8-byte header and a body of at most the
// procedure's maximum. All integers are little-endian.
//
//   header: u32 body length | u16 procedure number (0..8) | u16 protocol version (1)
//
// A request's body holds the procedure's in-arguments, a reply's body starts
// with the procedure's u32 result, followed by its out-arguments:
//
//   no. procedure       request body                         reply body
//   0   portConnect     i32 pid, u32 n, n UTF-16 units        result, u64 handle
//   1   portDisconnect  u64 handle                            result, u64 handle
//   2   (unnamed)       u64 handle                            result, u64 handle
//   3   portClaim       u64 handle, i32 time-out (ms)         result
//   4   portRelease     u64 handle                            result
//   5   portWrite       u64 handle, u32 n, n bytes            result, i32 written
//   6   portRead        u64 handle, u32 capacity              result, u32 n, n bytes
//   7   (unnamed)       u64 handle, 6 x i32                   result
//   8   portIoCtl       u64 handle, i32 code, u32 n, n UTF-16 units (value),
//                       u32 m, m bytes (input), u32 capacity  result, u32 n, n bytes
//
// A connection that the monitor refuses (too many connections) gets one frame
// of its own before it is closed, in place of any reply: procedure 0xFFFF,
// body the u32 result (1723).
//
// Texts carry no terminator. Every length is checked against the bytes of the
// message and against the fixed maxima below before anything is allocated; a
// body must be consumed exactly. Decoders never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qtl/win_types.h"

namespace qtl::lm {

inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderSize = 8;

enum Procedure : std::uint16_t {
    kPortConnect = 0,
    kPortDisconnect = 1,
    kUnnamed2 = 2,
    kPortClaim = 3,
    kPortRelease = 4,
    kPortWrite = 5,
    kPortRead = 6,
    kUnnamed7 = 7,
    kPortIoCtl = 8,
};
inline constexpr std::uint16_t kProcedureCount = 9;
// The frame of a refused connection (a reply, never a request).
inline constexpr std::uint16_t kRefused = 0xFFFF;

// Fixed maxima of the variable parts.
inline constexpr std::size_t kMaxPrinterNameChars = 1024;
inline constexpr std::size_t kMaxIoCtlValueChars = 1024;
inline constexpr std::size_t kMaxWriteBytes = 1024 * 1024;
inline constexpr std::size_t kMaxReadBytes = 64 * 1024;
inline constexpr std::size_t kMaxIoCtlInBytes = 64 * 1024;
inline constexpr std::size_t kMaxIoCtlOutBytes = 64 * 1024;

// Port context handle as it travels: an opaque token, 0 for none.
using WireHandle = std::uint64_t;

struct FrameHeader {
    std::uint32_t bodyLength = 0;
    std::uint16_t procedure = 0;
    std::uint16_t version = kProtocolVersion;
};

// Largest body a request of this procedure can have; 0 for an unknown number.
std::size_t MaxRequestBody(std::uint16_t procedure);
// Largest body a reply of this procedure can have; 0 for an unknown number.
std::size_t MaxReplyBody(std::uint16_t procedure);

void EncodeHeader(const FrameHeader& header, BYTE* out);
// Reads a header from exactly kHeaderSize bytes.
FrameHeader DecodeHeader(const BYTE* in);
// A header is acceptable when its version is ours, its procedure is known (a
// maximum body above 0) and its body length within `maxBody(procedure)`.
bool HeaderAcceptable(const FrameHeader& header, std::size_t (*maxBody)(std::uint16_t));

// ---- requests -------------------------------------------------------------

struct ConnectRequest {
    LONG processId = 0;
    std::u16string printerName;
};
// Procedures 1, 2 and 4.
struct HandleRequest {
    WireHandle handle = 0;
};
struct ClaimRequest {
    WireHandle handle = 0;
    LONG timeoutMs = 0;
};
// The data is a view into the decoded message.
struct WriteRequest {
    WireHandle handle = 0;
    std::span<const BYTE> data;
};
struct ReadRequest {
    WireHandle handle = 0;
    std::uint32_t capacity = 0;
};
struct Unnamed7Request {
    WireHandle handle = 0;
    LONG values[6] = {};
};
// The input is a view into the decoded message.
struct IoCtlRequest {
    WireHandle handle = 0;
    LONG code = 0;
    std::u16string value;
    std::span<const BYTE> input;
    std::uint32_t outCapacity = 0;
};

// A decoded request: `procedure` says which member is filled.
struct Request {
    std::uint16_t procedure = 0;
    ConnectRequest connect;
    HandleRequest handleOnly;
    ClaimRequest claim;
    WriteRequest write;
    ReadRequest read;
    Unnamed7Request unnamed7;
    IoCtlRequest ioctl;
};

// Decodes the body of a request. False for a malformed body (short, long,
// lengths beyond the message or the maxima, unknown procedure).
bool DecodeRequest(std::uint16_t procedure, std::span<const BYTE> body, Request& out);

// Each Encode...Request replaces `out` with the whole frame (header and body).
// Lengths beyond the maxima are the caller's to refuse before.
void EncodeConnectRequest(std::vector<BYTE>& out, LONG processId, std::u16string_view printerName);
void EncodeHandleRequest(std::vector<BYTE>& out, std::uint16_t procedure, WireHandle handle);
void EncodeClaimRequest(std::vector<BYTE>& out, WireHandle handle, LONG timeoutMs);
void EncodeWriteRequest(std::vector<BYTE>& out, WireHandle handle, std::span<const BYTE> data);
void EncodeReadRequest(std::vector<BYTE>& out, WireHandle handle, std::uint32_t capacity);
void EncodeUnnamed7Request(std::vector<BYTE>& out, WireHandle handle, const LONG (&values)[6]);
void EncodeIoCtlRequest(std::vector<BYTE>& out, WireHandle handle, LONG code,
                        std::u16string_view value, std::span<const BYTE> input,
                        std::uint32_t outCapacity);

// ---- replies --------------------------------------------------------------

// Each Encode...Reply replaces `out` with the whole frame.
// Procedures 3, 4 and 7: the result alone.
void EncodeStatusReply(std::vector<BYTE>& out, std::uint16_t procedure, DWORD result);
// The frame of a refused connection; DecodeStatusReply reads its body.
void EncodeRefusal(std::vector<BYTE>& out, DWORD result);
// Procedures 0, 1 and 2: the result and a handle.
void EncodeHandleReply(std::vector<BYTE>& out, std::uint16_t procedure, DWORD result,
                       WireHandle handle);
void EncodeWriteReply(std::vector<BYTE>& out, DWORD result, LONG written);
// Procedures 6 and 8: the result and bytes.
void EncodeBytesReply(std::vector<BYTE>& out, std::uint16_t procedure, DWORD result,
                      std::span<const BYTE> bytes);

// Reply decoders: false for a malformed body.
bool DecodeStatusReply(std::span<const BYTE> body, DWORD& result);
bool DecodeHandleReply(std::span<const BYTE> body, DWORD& result, WireHandle& handle);
bool DecodeWriteReply(std::span<const BYTE> body, DWORD& result, LONG& written);
// Also false when the reply carries more than `capacity` bytes.
bool DecodeBytesReply(std::span<const BYTE> body, std::size_t capacity, DWORD& result,
                      std::span<const BYTE>& bytes);

}  // namespace qtl::lm
