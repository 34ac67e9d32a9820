/*
 * Checks the byte format of requests and replies exchanged with the monitor, without a socket. A
 * frame is a fixed header with body length, procedure and version, followed by a body whose layout
 * depends on the procedure. One table of requests drives both the round trip and the refusal of
 * bodies with a wrong size. Other tables hold lengths that disagree with the data and headers at
 * the edge of what is accepted.
 */
#include "qtl/lm_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qtl::lm {
namespace {

// The result is a view into the frame, so the frame must outlive it and must not be encoded into
// again while the view is in use. The frame has to hold at least a header, or subspan has
// undefined behaviour.
std::span<const BYTE> BodyOf(const std::vector<BYTE>& frame) {
    return std::span<const BYTE>(frame).subspan(kHeaderSize);
}

FrameHeader HeaderOf(const std::vector<BYTE>& frame) {
    return DecodeHeader(frame.data());
}

// The zero byte in the middle and the 0xFF at the end show that data is carried by its length, not
// by a terminator.
const std::vector<BYTE> kData = {0x1B, 'M', 'o', 'd', 0x00, 0xFF};

// One encoded request per procedure, with a check of what decodes.
struct RequestCase {
    const char* name;
    // Fills the frame it is given, header included.
    std::function<void(std::vector<BYTE>&)> encode;
    // Runs after a successful decode and looks at the member of Request that belongs to the
    // procedure.
    std::function<void(const Request&)> check;
};

// A new procedure needs a row here to be covered by both the round trip and the size test.
std::vector<RequestCase> RequestCases() {
    return {
        {"connect", [](auto& out) { EncodeConnectRequest(out, 4242, u"Talvik QTL7300 \u00e9"); },
         [](const Request& r) {
             EXPECT_EQ(r.connect.processId, 4242);
             EXPECT_EQ(r.connect.printerName, u"Talvik QTL7300 \u00e9");
         }},
        {"disconnect",
         [](auto& out) { EncodeHandleRequest(out, kPortDisconnect, 0x1122334455667788); },
         [](const Request& r) { EXPECT_EQ(r.handleOnly.handle, 0x1122334455667788u); }},
        {"unnamed2", [](auto& out) { EncodeHandleRequest(out, kUnnamed2, 7); },
         [](const Request& r) { EXPECT_EQ(r.handleOnly.handle, 7u); }},
        {"claim", [](auto& out) { EncodeClaimRequest(out, 9, -1); },
         [](const Request& r) {
             EXPECT_EQ(r.claim.handle, 9u);
             EXPECT_EQ(r.claim.timeoutMs, -1);
         }},
        {"release", [](auto& out) { EncodeHandleRequest(out, kPortRelease, 10); },
         [](const Request& r) { EXPECT_EQ(r.handleOnly.handle, 10u); }},
        {"write", [](auto& out) { EncodeWriteRequest(out, 11, kData); },
         [](const Request& r) {
             EXPECT_EQ(r.write.handle, 11u);
             EXPECT_EQ(std::vector<BYTE>(r.write.data.begin(), r.write.data.end()), kData);
         }},
        {"read", [](auto& out) { EncodeReadRequest(out, 12, 1024); },
         [](const Request& r) {
             EXPECT_EQ(r.read.handle, 12u);
             EXPECT_EQ(r.read.capacity, 1024u);
         }},
        {"unnamed7",
         [](auto& out) {
             // Negative values and the largest 32-bit value show that sign and full width survive.
             const LONG values[6] = {1, -2, 3, -4, 5, 0x7FFFFFFF};
             EncodeUnnamed7Request(out, 13, values);
         },
         [](const Request& r) {
             EXPECT_EQ(r.unnamed7.handle, 13u);
             EXPECT_EQ(r.unnamed7.values[1], -2);
             EXPECT_EQ(r.unnamed7.values[5], 0x7FFFFFFF);
         }},
        {"ioctl",
         [](auto& out) {
             // Little-endian bytes of 0x0001C200, which is 115200. The empty value text and the
             // zero output capacity are legal here.
             const BYTE baud[4] = {0x00, 0xC2, 0x01, 0x00};
             EncodeIoCtlRequest(out, 14, 0x1B0004, u"", baud, 0);
         },
         [](const Request& r) {
             EXPECT_EQ(r.ioctl.handle, 14u);
             EXPECT_EQ(r.ioctl.code, 0x1B0004);
             EXPECT_EQ(r.ioctl.value, u"");
             ASSERT_EQ(r.ioctl.input.size(), 4u);
             EXPECT_EQ(r.ioctl.input[1], 0xC2);
             EXPECT_EQ(r.ioctl.outCapacity, 0u);
         }},
    };
}

TEST(LmProtocolRequest, EveryProcedureRoundTrips) {
    for (const auto& c : RequestCases()) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> frame{0xAA};  // encoding replaces what was there
        c.encode(frame);
        const FrameHeader header = HeaderOf(frame);
        EXPECT_EQ(header.version, kProtocolVersion);
        // The length in the header counts the body without the header itself.
        EXPECT_EQ(header.bodyLength, frame.size() - kHeaderSize);
        EXPECT_TRUE(HeaderAcceptable(header, MaxRequestBody));
        Request request;
        // Stops here on failure, since the check would otherwise read a request that was never
        // filled.
        ASSERT_TRUE(DecodeRequest(header.procedure, BodyOf(frame), request));
        EXPECT_EQ(request.procedure, header.procedure);
        c.check(request);
    }
}

TEST(LmProtocolRequest, EveryShortenedOrLengthenedBodyIsRefused) {
    for (const auto& c : RequestCases()) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> frame;
        c.encode(frame);
        const auto procedure = HeaderOf(frame).procedure;
        std::vector<BYTE> body(frame.begin() + kHeaderSize, frame.end());
        // Tries each proper prefix, from the empty body to one byte short. A decoder that forgot a
        // bounds check would accept one of them or read past the end.
        for (std::size_t n = 0; n < body.size(); ++n) {
            Request request;
            EXPECT_FALSE(DecodeRequest(procedure, std::span(body).first(n), request)) << n;
        }
        // One extra byte is refused too: the body must be used up exactly, so both sides agree on
        // where it ends.
        body.push_back(0);
        Request request;
        EXPECT_FALSE(DecodeRequest(procedure, body, request));
    }
}

// A body whose own lengths lie: beyond the bytes sent or beyond the maxima.
TEST(LmProtocolRequest, LyingLengthsAreRefused) {
    struct Case {
        const char* name;
        std::uint16_t procedure;
        std::vector<BYTE> body;
    };
    // Numbers are little-endian. The first name claims 3 characters, 6 bytes in UTF-16, but 2
    // bytes follow. The second claims 0x0401, or 1025 characters. The write length 0x00100001 is
    // 1048577 and the capacities 0x00010001 are 65537, one above a power of two. In the ioctl rows
    // the handle and code take 12 bytes, before the lengths of value and input and the output
    // capacity; the last one claims 9 input bytes with none sent.
    const std::vector<Case> cases = {
        {"name longer than the message", kPortConnect, {1, 0, 0, 0, 3, 0, 0, 0, 'A', 0}},
        {"name beyond the maximum", kPortConnect, {1, 0, 0, 0, 0x01, 0x04, 0, 0}},
        {"huge name length", kPortConnect, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"write data longer than the message",
         kPortWrite,
         {1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 'a', 'b'}},
        {"write length beyond the maximum",
         kPortWrite,
         {1, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x10, 0x00}},
        {"read capacity beyond the maximum",
         kPortRead,
         {1, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00}},
        {"ioctl output capacity beyond the maximum",
         kPortIoCtl,
         {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00}},
        {"ioctl input longer than the message",
         kPortIoCtl,
         {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0x1B, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}},
        {"unknown procedure", 9, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Request request;
        EXPECT_FALSE(DecodeRequest(c.procedure, c.body, request)) << c.name;
    }
}

TEST(LmProtocolHeader, AcceptsOnlyKnownProceduresOfOurVersionWithinTheirMaximum) {
    struct Case {
        FrameHeader header;
        bool acceptable;
    };
    // The first number is the body length. A release carries just its 8-byte handle, so 9 is too
    // long. A write has 12 bytes before its data, the handle and a 4-byte length, so 12 plus the
    // maximum is the last accepted size and 13 plus it is refused.
    const std::vector<Case> cases = {
        {{8, kPortRelease, kProtocolVersion}, true},
        {{9, kPortRelease, kProtocolVersion}, false},
        {{8, kPortRelease, 2}, false},
        {{8, 9, kProtocolVersion}, false},
        {{8, 0xFFFF, kProtocolVersion}, false},
        {{static_cast<std::uint32_t>(12 + kMaxWriteBytes), kPortWrite, kProtocolVersion}, true},
        {{static_cast<std::uint32_t>(13 + kMaxWriteBytes), kPortWrite, kProtocolVersion}, false},
        {{0xFFFFFFFF, kPortConnect, kProtocolVersion}, false},
    };
    for (const auto& c : cases) {
        BYTE raw[kHeaderSize];
        // The header goes through its raw bytes, so the check sees what a receiver would see.
        EncodeHeader(c.header, raw);
        const FrameHeader decoded = DecodeHeader(raw);
        EXPECT_EQ(HeaderAcceptable(decoded, MaxRequestBody), c.acceptable)
            << decoded.bodyLength << " " << decoded.procedure << " " << decoded.version;
    }
}

TEST(LmProtocolHeader, IsLittleEndianOnTheWire) {
    std::vector<BYTE> frame;
    EncodeClaimRequest(frame, 0x0102030405060708, 10000);
    // Spelled out byte by byte, because a round trip cannot notice a byte order that encoder and
    // decoder both get wrong. Body length 12 takes four bytes, procedure and version two each,
    // then come the 8-byte handle and the timeout: 10000 is 0x2710, sent as 10 27 00 00.
    const std::vector<BYTE> expected = {12,   0,    0,    0,    kPortClaim, 0,    1,
                                        0,    0x08, 0x07, 0x06, 0x05,       0x04, 0x03,
                                        0x02, 0x01, 0x10, 0x27, 0,          0};
    EXPECT_EQ(frame, expected);
}

TEST(LmProtocolReply, RoundTripsAndRefusesMismatchedBodies) {
    std::vector<BYTE> frame;

    // The same frame serves each reply in turn, which works because encoding replaces the old
    // content.
    EncodeStatusReply(frame, kPortClaim, WAIT_TIMEOUT);
    DWORD result = 0;
    EXPECT_TRUE(DecodeStatusReply(BodyOf(frame), result));
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_TRUE(HeaderAcceptable(HeaderOf(frame), MaxReplyBody));

    // The handle needs more than 32 bits, so a truncated one would show.
    EncodeHandleReply(frame, kPortConnect, 0, 0xDEADBEEFCAFE);
    WireHandle handle = 0;
    EXPECT_TRUE(DecodeHandleReply(BodyOf(frame), result, handle));
    EXPECT_EQ(handle, 0xDEADBEEFCAFEu);
    // A handle reply is longer than a status reply and must not pass for one, although both begin
    // with a result.
    EXPECT_FALSE(DecodeStatusReply(BodyOf(frame), result));

    EncodeWriteReply(frame, ERROR_TIMEOUT, 77);
    LONG written = 0;
    EXPECT_TRUE(DecodeWriteReply(BodyOf(frame), result, written));
    EXPECT_EQ(result, ERROR_TIMEOUT);
    EXPECT_EQ(written, 77);
    // Seven bytes are one short of the two 32-bit values.
    EXPECT_FALSE(DecodeWriteReply(BodyOf(frame).first(7), result, written));

    EncodeBytesReply(frame, kPortRead, 0, kData);
    std::span<const BYTE> bytes;
    // The second argument is the capacity the client asked for; a reply filling it exactly is
    // accepted.
    EXPECT_TRUE(DecodeBytesReply(BodyOf(frame), kData.size(), result, bytes));
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.end()), kData);
    // More bytes than the client asked for is a broken reply.
    EXPECT_FALSE(DecodeBytesReply(BodyOf(frame), kData.size() - 1, result, bytes));
}

}  // namespace
}  // namespace qtl::lm
