// Requests that cannot be trusted close their own connection only; the
// monitor's start and stop.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <future>

#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/raw_client.h"

namespace qtl::monitor::testing {
namespace {

// Hand-made frames, a false process id, a second monitor and a sudden stop are tried on the
// fixture's monitor. The first two pass through a raw client, and the tests check that the
// connection is closed while other clients keep their handles and claims. The others act on the
// server object itself: a stop must remove both the socket and its lock file, and a new start must
// cope with a socket file that nobody listens on.
class MonitorRobustness : public MonitorWithPrinter {};

// The length is written as given, whether or not a body follows, so a test can announce more than
// it sends.
Bytes Header(std::uint32_t length, std::uint16_t procedure, std::uint16_t version = 1) {
    Bytes out(lm::kHeaderSize);
    lm::EncodeHeader({length, procedure, version}, out.data());
    return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(MonitorRobustness, AMalformedRequestClosesOnlyItsOwnConnection) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool thenHalfClose;  // the sender stops sending after the bytes
    };
    // Some rows differ only in what is announced: "frame cut short" promises 12 bytes and sends 5,
    // while "short body" promises 4 and sends all 4, too few for the procedure. The two rows with
    // an oversized length send no body at all, so the header alone must lead to the refusal.
    const std::vector<Case> cases = {
        {"text instead of a frame", ToBytes("GET / HTTP/1.1\r\n\r\n"), false},
        {"other protocol version", Concat(Header(8, lm::kPortRelease, 7), Bytes(8, 1)), false},
        {"unknown procedure", Concat(Header(8, 9), Bytes(8, 1)), false},
        {"body beyond the procedure's maximum", Header(9999, lm::kPortClaim), false},
        {"4 GiB announced", Header(0xFFFFFFFF, lm::kPortWrite), false},
        {"frame cut short", Concat(Header(12, lm::kPortClaim), Bytes(5, 1)), true},
        {"header cut short", Bytes{8, 0, 0}, true},
        {"short body", Concat(Header(4, lm::kPortRelease), Bytes(4, 1)), false},
        {"name longer than the message",
         Concat(Header(10, lm::kPortConnect), Bytes{1, 0, 0, 0, 200, 0, 0, 0, 'A', 0}), false},
        {"read capacity beyond the maximum",
         Concat(Header(12, lm::kPortRead), Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), false},
    };

    RawClient good;
    const auto h = good.Connect(u"Talvik QTL7300").handle;
    // This claim is held through all the cases, so one that upset shared state would make the
    // reads and writes below fail.
    ASSERT_EQ(good.Claim(h, 100), ERROR_SUCCESS);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient bad;
        ASSERT_TRUE(bad.ok());
        ASSERT_TRUE(bad.SendRaw(c.bytes));
        // A truncated message looks like one still on its way. Only the end of the stream tells
        // the monitor that the rest will not come.
        if (c.thenHalfClose) {
            // Emulated by sending nothing more and closing the write side.
            bad.ShutdownWrite();
        }
        EXPECT_TRUE(bad.ClosedByPeer());
        // Everyone else is served on, and keeps the claim.
        EXPECT_EQ(good.Read(h, 16).result, ERROR_SUCCESS);
        EXPECT_EQ(good.Write(h, {0x41}).result, ERROR_SUCCESS);
    }
    // The good client wrote one byte per case, so the printer must have received as many bytes as
    // there are cases.
    EXPECT_EQ(printer_.Receive(cases.size()).size(), cases.size());
    const auto events = EventLines();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& line) {
        // rfind with position 0 matches only at the start of the line, which makes this a prefix
        // test.
        return line.rfind("WARNING\tqtl-monitor\t", 0) == 0 &&
               line.find("malformed request") != std::string::npos;
    }));
}

TEST_F(MonitorRobustness, AFalseProcessIdIsRefusedAndTheConnectionClosed) {
    RawClient liar;
    // The id sent is one above the real one, so it cannot match the process at the other end of
    // the socket.
    const auto answer = liar.Connect(u"Talvik QTL7300", static_cast<LONG>(::getpid()) + 1);
    EXPECT_EQ(answer.result, ERROR_ACCESS_DENIED);
    EXPECT_EQ(answer.handle, 0u);
    EXPECT_TRUE(liar.ClosedByPeer());
    // The refused connect must not leave a handle behind in the service.
    EXPECT_EQ(server_->service().HandleCount(), 0u);
}

TEST_F(MonitorRobustness, ASecondMonitorLeavesTheRunningOneAlone) {
    ServerOptions options;
    options.socketPath = MonitorSocketPath();
    MonitorServer second(options);
    // Start fails because the path is already served. The client below connects while the second
    // object still exists.
    EXPECT_EQ(second.Start(), ERROR_BUSY);
    RawClient client;
    EXPECT_EQ(client.Connect(u"Talvik QTL7300").result, ERROR_SUCCESS);
}

TEST_F(MonitorRobustness, StopRemovesTheSocketAndAStaleSocketIsReplaced) {
    const std::string path = MonitorSocketPath();
    server_.reset();
    struct stat info {};
    EXPECT_NE(::stat(path.c_str(), &info), 0);
    EXPECT_NE(::stat((path + ".lock").c_str(), &info), 0);

    // A socket file whose listener is gone.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // bind creates the socket file and close does not remove it, which leaves what a crashed
    // monitor would leave.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);

    StartMonitor();
    RawClient client;
    EXPECT_EQ(client.Connect(u"Talvik QTL7300").result, ERROR_SUCCESS);
}

TEST_F(MonitorRobustness, StopEndsWaitingClaimsAndClosesEverything) {
    RawClient holder;
    RawClient waiter;
    const auto a = holder.Connect(u"Talvik QTL7300").handle;
    const auto b = waiter.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(holder.Claim(a, 100), ERROR_SUCCESS);
    // The claim blocks, so it runs in a thread of its own. Its timeout of -1 sets no limit and the
    // holder does not release, so only Stop can end the wait.
    auto waiting = std::async(std::launch::async, [&] { return waiter.Claim(b, -1); });
    server_->Stop();
    EXPECT_NE(waiting.get(), ERROR_SUCCESS);
    EXPECT_TRUE(holder.ClosedByPeer());
}

}  // namespace
}  // namespace qtl::monitor::testing
