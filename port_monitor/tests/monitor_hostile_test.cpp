// Hostile clients of the monitor: requests that never arrive whole, lengths
// that announce far more than comes, and more connections than the limits
// allow. Everyone else is served on.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "qtl/error_text.h"
#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/raw_client.h"
#include "qtl/time_scale.h"

namespace qtl::monitor::testing {
namespace {

Bytes Header(std::uint32_t length, std::uint16_t procedure) {
    Bytes out(lm::kHeaderSize);
    lm::EncodeHeader({length, procedure, lm::kProtocolVersion}, out.data());
    return out;
}

// Half a header; and a write that announces 1 MiB and brings 20 bytes.
const Bytes kHalfHeader = {12, 0, 0, 0};
Bytes InflatedWrite() {
    Bytes out = Header(8 + 4 + 1024 * 1024, lm::kPortWrite);
    out.resize(out.size() + 20, 0x41);
    return out;
}

// The result of the first exchange of a fresh connection: the reply's
// procedure and result (kRefused and 1723 for a refused connection).
struct FirstAnswer {
    std::uint16_t procedure = 0;
    DWORD result = RawClient::kBroken;
};
FirstAnswer AskOnce() {
    FirstAnswer out;
    DWORD error = 0;
    const int fd = lm::ConnectToMonitor(MonitorSocketPath(), error);
    if (fd < 0) {
        return out;
    }
    Bytes request;
    lm::EncodeClaimRequest(request, 1, 0);
    const bool sent = lm::SendAll(fd, request);
    lm::FrameReader reader;
    lm::FrameHeader header;
    std::span<const BYTE> body;
    if (reader.Read(fd, lm::MaxReplyBody, header, body) == lm::FrameReader::Status::kFrame &&
        lm::DecodeStatusReply(body, out.result)) {
        out.procedure = header.procedure;
    } else if (!sent) {
        out.result = RawClient::kBroken;
    }
    ::close(fd);
    return out;
}

// Child processes that each open connections and send the same bytes on
// each, then wait to be killed.
class HostileProcesses {
  public:
    ~HostileProcesses() { KillAll(); }

    // False when the child could not connect them all.
    bool Spawn(int connections, const Bytes& bytes) {
        // The monitor runs on threads of this process: the child of fork()
        // may only make system calls (a lock that another thread held at the
        // fork, the allocator's for one, stays locked in the child), so the
        // address is made before.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = MonitorSocketPath();
        if (path.size() >= sizeof address.sun_path) {
            return false;
        }
        path.copy(address.sun_path, path.size());
        int ready[2];
        if (::pipe(ready) != 0) {
            return false;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            char outcome = 'R';
            for (int i = 0; i < connections; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                        sizeof address) != 0) {
                    outcome = 'F';
                    break;
                }
                (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            (void)!::write(ready[1], &outcome, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char outcome = 0;
        const bool ok = child > 0 && ::read(ready[0], &outcome, 1) == 1 && outcome == 'R';
        ::close(ready[0]);
        if (child > 0) {
            children_.push_back(child);
        }
        return ok;
    }

    void KillAll() {
        for (const pid_t child : children_) {
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        children_.clear();
    }

  private:
    std::vector<pid_t> children_;
};

std::size_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

bool AnyEventWith(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

// A frame time limit of two real seconds at the tests' time scale.
class MonitorHostile : public MonitorWithPrinter {
  protected:
    void Configure(ServerOptions& options) override {
        options.frameTimeLimitMs = 2000 / qtl::TimeScale();
    }
};

TEST_F(MonitorHostile, ARequestThatDoesNotArriveWholeClosesItsConnection) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"half a header", kHalfHeader},
        {"a header without its body", Header(12, lm::kPortClaim)},
        {"1 MiB announced, 20 bytes sent", InflatedWrite()},
    };
    RawClient good;
    const auto h = good.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(h, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient bad;
        ASSERT_TRUE(bad.SendRaw(c.bytes));
        EXPECT_TRUE(bad.ClosedByPeer(30000));
        EXPECT_EQ(good.Claim(h, 0), ERROR_SUCCESS);
    }
    EXPECT_TRUE(AnyEventWith(EventLines(), "a request did not arrive whole within 2000 ms"));
}

TEST_F(MonitorHostile, AQuietConnectionBetweenRequestsStaysOpen) {
    RawClient quiet;
    const auto h = quiet.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(quiet.ClosedByPeer(3000)) << "longer than the frame time limit";
    EXPECT_EQ(quiet.Claim(h, 0), ERROR_SUCCESS);
}

TEST_F(MonitorHostile, ThreeHundredHalfOpenConnectionsDoNotLockOthersOut) {
    // Ten processes of 30 half-open connections each fill the user's 256
    // connections; the rest are refused.
    HostileProcesses hostile;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(hostile.Spawn(30, i % 2 == 0 ? kHalfHeader : InflatedWrite()));
    }
    // A well-behaved client is refused with its own code while they hold the
    // connections, and served once the frame time limit has closed them.
    FirstAnswer answer = AskOnce();
    bool refused = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answer.procedure == lm::kRefused && std::chrono::steady_clock::now() < end) {
        refused = true;
        EXPECT_EQ(answer.result, static_cast<DWORD>(RPC_S_SERVER_TOO_BUSY));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        answer = AskOnce();
    }
    EXPECT_EQ(answer.procedure, lm::kPortClaim);
    EXPECT_EQ(answer.result, static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "served";
    if (refused) {
        EXPECT_TRUE(AnyEventWith(EventLines(), "too many connections"));
    }
    // The first answer came when one slot was free; the monitor may not have
    // seen that client's close yet while most hostile connections still wait
    // for their limit. A client is served as soon as they are gone.
    DWORD connected = RawClient::kBroken;
    while (connected != ERROR_SUCCESS && std::chrono::steady_clock::now() < end) {
        RawClient good;
        connected = good.Connect(u"Talvik QTL7300").result;
        if (connected != ERROR_SUCCESS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(connected, ERROR_SUCCESS);
}

class MonitorLimits : public MonitorWithPrinter {
  protected:
    void Configure(ServerOptions& options) override {
        options.maxConnectionsPerProcess = 4;
        options.maxConnectionsPerUser = 6;
    }
};

TEST_F(MonitorLimits, ConnectionsBeyondTheLimitsGetTheirOwnCode) {
    EXPECT_NE(SystemErrorText(RPC_S_SERVER_TOO_BUSY).find("too many connections"),
              std::string::npos);
    // Per process: this process holds 4, its fifth is refused.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawClient>());
        ASSERT_EQ(held.back()->Connect(u"Talvik QTL7300").result, ERROR_SUCCESS);
    }
    FirstAnswer fifth = AskOnce();
    EXPECT_EQ(fifth.procedure, lm::kRefused);
    EXPECT_EQ(fifth.result, static_cast<DWORD>(RPC_S_SERVER_TOO_BUSY));

    // Per user: another process takes the last 2 of the user's 6.
    HostileProcesses other;
    ASSERT_TRUE(other.Spawn(2, {}));
    held.pop_back();  // this process is below its own limit again...
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    FirstAnswer next = AskOnce();
    // ...but the user's are all taken (3 here and 2 there, and this one).
    if (next.procedure == lm::kRefused) {
        EXPECT_EQ(next.result, static_cast<DWORD>(RPC_S_SERVER_TOO_BUSY));
    }
    other.KillAll();
    held.clear();
    // Everything free again: served.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    FirstAnswer later = AskOnce();
    while (later.procedure == lm::kRefused && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        later = AskOnce();
    }
    EXPECT_EQ(later.procedure, lm::kPortClaim);
}

TEST_F(MonitorHostile, MemoryFollowsTheBytesThatArrivedNotTheDeclaredLengths) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow memory of every connection thread counts as
    // resident too, so the figure says nothing about the monitor's buffers;
    // the default and address-sanitizer builds check it.
    GTEST_SKIP() << "resident memory is not meaningful under ThreadSanitizer";
#endif
    const std::size_t before = ResidentKiB();
    HostileProcesses hostile;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(hostile.Spawn(30, InflatedWrite()));
    }
    // Give the monitor time to take the 240 announcements.
    RawClient good;
    EXPECT_EQ(good.Connect(u"Talvik QTL7300").result, ERROR_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t during = ResidentKiB();
    // 240 MiB were announced; a few KiB each arrived.
    EXPECT_LT(during, before + 64 * 1024) << before << " KiB before, " << during << " KiB during";
}

}  // namespace
}  // namespace qtl::monitor::testing
