// Claims between port connections, and the rundown of a client process that
// has gone.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>

#include "qtl/lm_claim_holder.h"
#include "qtl/port_lock.h"
#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/raw_client.h"
#include "spawned_client.h"

namespace qtl::monitor::testing {
namespace {

// At QTL_TIME_SCALE=0.02: 2500 system ms are 50 real ms, 50000 one second.
constexpr LONG kShortClaim = 2500;
constexpr LONG kOneSecond = 50000;

class MonitorClaim : public MonitorWithPrinter {};

// Both clients live in the test process, so what is arbitrated here is the connection handle and
// not the process.
TEST_F(MonitorClaim, ASecondConnectionTimesOutAndIsRefusedUntilTheFirstReleases) {
    RawClient first;
    RawClient second;
    const auto a = first.Connect(u"Talvik QTL7300").handle;
    const auto b = second.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_EQ(first.Claim(a, kShortClaim), ERROR_SUCCESS);
    // Claims are not counted: after two successful claims by `a`, the single release further down
    // is enough to let `b` in.
    EXPECT_EQ(first.Claim(a, kShortClaim), ERROR_SUCCESS) << "claiming again is harmless";

    EXPECT_EQ(second.Claim(b, kShortClaim), WAIT_TIMEOUT);
    // A timeout of 0 asks without waiting, whereas the claim before it waits 50 real ms.
    EXPECT_EQ(second.Claim(b, 0), WAIT_TIMEOUT);
    EXPECT_EQ(second.Write(b, {1}).result, ERROR_BUSY);
    EXPECT_EQ(second.Read(b, 16).result, ERROR_BUSY);
    EXPECT_EQ(second.Release(b), ERROR_SUCCESS) << "releasing what one does not hold";
    EXPECT_EQ(first.Write(a, {1}).result, ERROR_SUCCESS) << "b's release left a's claim";

    EXPECT_EQ(first.Release(a), ERROR_SUCCESS);
    EXPECT_EQ(second.Claim(b, kShortClaim), ERROR_SUCCESS);
    EXPECT_EQ(first.Claim(a, 0), WAIT_TIMEOUT);
    // The byte comes from `a`, the only connection whose write was accepted.
    EXPECT_EQ(printer_.Receive(1).size(), 1u);
}

// An answer that came after the claim it belonged to had ended is not handed
// to the next claim: the claim begins on an empty line, and the event log
// says how much was dropped. Answers to the new claim reach it as before.
TEST_F(MonitorClaim, AClaimBeginsWithoutTheAnswersLeftFromAnEarlierOne) {
    RawClient first;
    RawClient second;
    const auto a = first.Connect(u"Talvik QTL7300").handle;
    const auto b = second.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(first.Claim(a, kShortClaim), ERROR_SUCCESS);
    ASSERT_EQ(first.Release(a), ERROR_SUCCESS);
    // The late answer: 8 bytes, queued before the next claim begins.
    printer_.Send("\x1b[16;5#p");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_EQ(second.Claim(b, kShortClaim), ERROR_SUCCESS);
    EXPECT_TRUE(second.Read(b, 64).bytes.empty()) << "the earlier claim's answer was handed on";
    bool logged = false;
    for (const std::string& line : EventLines()) {
        logged = logged || line.find("dropped 8 bytes left in the line from an earlier claim") !=
                               std::string::npos;
    }
    EXPECT_TRUE(logged);

    printer_.Send("\x1b\x07L");
    std::string got;
    for (int i = 0; i < 50 && got.size() < 3; ++i) {
        const auto read = second.Read(b, 64);
        got.append(read.bytes.begin(), read.bytes.end());
    }
    EXPECT_EQ(got, "\x1b\x07L");
}

// The question must work without a claim and must not disturb one, so it is asked before, during
// and after the claim of `a`.
TEST_F(MonitorClaim, AnyConnectionOfThePortCanAskWhoHoldsTheClaim) {
    RawClient first;
    RawClient second;
    const auto a = first.Connect(u"Talvik QTL7300").handle;
    const auto b = second.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const auto ask = [](RawClient& client, lm::WireHandle h) {
        return client.IoCtl(h, lm::kIoCtlClaimHolder, u"", {}, lm::kClaimHolderReplyBytes);
    };
    // Nobody holds it: no bytes.
    EXPECT_EQ(ask(second, b).result, ERROR_SUCCESS);
    EXPECT_TRUE(ask(second, b).bytes.empty());
    // This helper makes a connection of its own, which must not remain; the handle count at the
    // end checks that.
    EXPECT_FALSE(lm::AskClaimHolder(u"Talvik QTL7300").has_value());

    ASSERT_EQ(first.Claim(a, kShortClaim), ERROR_SUCCESS);
    const RawClient::Data answer = ask(second, b);
    ASSERT_EQ(answer.result, ERROR_SUCCESS);
    lm::ClaimHolder holder;
    ASSERT_TRUE(lm::DecodeClaimHolder(answer.bytes, holder));
    // The holder is named by its process, here the test itself.
    EXPECT_EQ(holder.pid, ::getpid());
    EXPECT_EQ(holder.program, portlock::ProgramName(::getpid()));
    EXPECT_FALSE(holder.program.empty());
    // The holder itself is told of nobody else; the device was never touched.
    EXPECT_TRUE(ask(first, a).bytes.empty());
    EXPECT_EQ(ask(second, 12345).result, ERROR_INVALID_HANDLE);
    // The same question on a connection of its own, as clients ask it.
    const auto asked = lm::AskClaimHolder(u"Talvik QTL7300");
    // Answered although the asker is in the same process as the holder: the empty reply to `a`
    // above depends on the connection, not on the process.
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->pid, ::getpid());
    EXPECT_FALSE(lm::AskClaimHolder(u"No Such Printer").has_value());

    EXPECT_EQ(first.Release(a), ERROR_SUCCESS);
    EXPECT_TRUE(ask(second, b).bytes.empty());
    EXPECT_EQ(second.Claim(b, kShortClaim), ERROR_SUCCESS) << "asking took no claim";
    EXPECT_EQ(server_->service().HandleCount(), 2u) << "the asking connection is gone";
}

TEST_F(MonitorClaim, AWaitingClaimGetsThePortWhenItIsReleased) {
    RawClient first;
    RawClient second;
    const auto a = first.Connect(u"Talvik QTL7300").handle;
    const auto b = second.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(first.Claim(a, kShortClaim), ERROR_SUCCESS);
    // Claim blocks, so it needs a thread of its own; -1 waits without limit. The future is
    // declared after the clients and its destructor waits for the thread, so both clients outlive
    // the call.
    auto waiting = std::async(std::launch::async, [&] { return second.Claim(b, -1); });
    // Whether the release comes before or during the wait, the claim succeeds.
    EXPECT_EQ(first.Release(a), ERROR_SUCCESS);
    EXPECT_EQ(waiting.get(), ERROR_SUCCESS);
}

TEST_F(MonitorClaim, DisconnectingTheHolderFreesThePort) {
    RawClient first;
    RawClient second;
    const auto a = first.Connect(u"Talvik QTL7300").handle;
    const auto b = second.Connect(u"Talvik QTL7300").handle;
    ASSERT_EQ(first.Claim(a, kShortClaim), ERROR_SUCCESS);
    // The limited wait makes a claim that is never freed show up as WAIT_TIMEOUT instead of a
    // hanging test.
    auto waiting = std::async(std::launch::async, [&] { return second.Claim(b, kOneSecond); });
    EXPECT_EQ(first.Disconnect(a).result, ERROR_SUCCESS);
    EXPECT_EQ(waiting.get(), ERROR_SUCCESS);
}

// The client goes out of scope without Release or Disconnect, so the monitor has to clean up by
// itself. The test process lives on, so its end cannot be what triggers the rundown.
TEST_F(MonitorClaim, ClosingEveryConnectionOfAProcessRunsItsHandlesDown) {
    {
        RawClient client;
        const auto h = client.Connect(u"Talvik QTL7300").handle;
        ASSERT_EQ(client.Claim(h, kShortClaim), ERROR_SUCCESS);
    }
    // The monitor notices the closed connection on its own thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ends at the first count of 0 or after five seconds; the check behind the loop tells the two
    // apart.
    while (server_->service().HandleCount() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_EQ(server_->service().HandleCount(), 0u);
    RawClient next;
    const auto h = next.Connect(u"Talvik QTL7300").handle;
    // With no wait allowed, the claim succeeds only if the rundown has already freed the port.
    EXPECT_EQ(next.Claim(h, 0), ERROR_SUCCESS);
}

TEST_F(MonitorClaim, AKilledClientLeavesThePortFreeWithinASecond) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child: its own connection, a claim, then it waits to be killed.
    const pid_t child = SpawnClient({"hold", "Talvik QTL7300", std::to_string(kShortClaim)},
                                    STDIN_FILENO, ready[1]);
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char outcome = 0;
    ASSERT_EQ(::read(ready[0], &outcome, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(outcome, 'C');

    RawClient parent;
    const auto h = parent.Connect(u"Talvik QTL7300").handle;
    ASSERT_NE(h, 0u);
    EXPECT_EQ(parent.Claim(h, 0), WAIT_TIMEOUT) << "the child holds the port";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(parent.Claim(h, kOneSecond), ERROR_SUCCESS);
    EXPECT_EQ(server_->service().HandleCount(), 1u);
}

// A rundown grace of two real seconds.
class MonitorRundownGrace : public MonitorWithPrinter {
  protected:
    // 100000 system ms at a scale of 0.02 are 2000 real ms.
    void Configure(ServerOptions& options) override { options.rundownGraceMs = 100000; }
};

// The handle outlives the connection it was made on: `h` comes from `first` and is used through
// `again`, which never calls Connect itself. That keeps the expected handle count at 1.
TEST_F(MonitorRundownGrace, ALiveProcessThatReconnectsKeepsItsPortConnectionAndClaim) {
    lm::WireHandle h = 0;
    {
        // The process's only connection closes, as a device handler's pooled
        // connections do when its last handle closes.
        RawClient first;
        h = first.Connect(u"Talvik QTL7300").handle;
        ASSERT_EQ(first.Claim(h, kShortClaim), ERROR_SUCCESS);
    }
    // The two pauses add up to 400 ms, well inside the grace of 2000 ms. This one gives the
    // monitor time to notice the close before the process connects again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RawClient again;
    ASSERT_TRUE(again.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server_->service().HandleCount(), 1u);
    EXPECT_EQ(again.Write(h, {0x41}).result, ERROR_SUCCESS) << "still claimed by this process";
    EXPECT_EQ(printer_.Receive(1), Bytes{0x41});

    // Gone quiet for good: run down once the grace is over.
    again.Close();
    // The limit is far above the two second grace, so a slow machine does not fail the test; the
    // loop normally ends much earlier.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server_->service().HandleCount() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(server_->service().HandleCount(), 0u);
}

TEST_F(MonitorRundownGrace, AProcessThatHasEndedIsRunDownWithoutWaitingForTheGrace) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = SpawnClient({"hold", "Talvik QTL7300", std::to_string(kShortClaim)},
                                    STDIN_FILENO, ready[1]);
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char outcome = 0;
    ASSERT_EQ(::read(ready[0], &outcome, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(outcome, 'C');
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Well within the grace of two seconds (the claim waits one).
    RawClient parent;
    const auto h = parent.Connect(u"Talvik QTL7300").handle;
    EXPECT_EQ(parent.Claim(h, kOneSecond), ERROR_SUCCESS);
}

}  // namespace
}  // namespace qtl::monitor::testing
