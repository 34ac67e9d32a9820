// The idle time of a monitor started on demand: it stops accepting and says
// so once no client has been connected for that long, never while one is.
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "qtl/testing/monitor_fixture.h"
#include "qtl/testing/raw_client.h"

namespace qtl::monitor::testing {
namespace {

using namespace std::chrono_literals;

// Generous bounds for a loaded machine: only "it happened" and "it did not
// happen while a client was there" are asserted, never how fast.
constexpr auto kIdleTime = 300ms;
constexpr auto kPatience = 20s;

class IdleMonitor : public MonitorWithPrinter {
  protected:
    void Configure(ServerOptions& options) override {
        options.idleTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(kIdleTime);
        options.onIdle = [this, path = options.socketPath] {
            socketGoneAtIdle_ = ::access(path.c_str(), F_OK) != 0;
            idle_.set_value();
        };
    }
    bool BecameIdleWithin(std::chrono::milliseconds limit) {
        return idleFuture_.wait_for(limit) == std::future_status::ready;
    }

    bool socketGoneAtIdle_ = false;  // written before idle_ is set
    std::promise<void> idle_;
    std::future<void> idleFuture_ = idle_.get_future();
};

TEST_F(IdleMonitor, EndsAfterTheIdleTimeWithoutClients) {
    ASSERT_TRUE(BecameIdleWithin(kPatience));
    EXPECT_TRUE(socketGoneAtIdle_)
        << "a client that comes while the monitor ends must find no socket, so that it starts "
           "a new monitor";
    bool logged = false;
    for (const std::string& line : EventLines()) {
        logged = logged || line.find("No client for") != std::string::npos;
    }
    EXPECT_TRUE(logged) << "the monitor says why it stops";
}

TEST_F(IdleMonitor, StaysWhileAClientIsConnectedAndCountsFromItsLeaving) {
    {
        RawClient client;
        ASSERT_TRUE(client.ok());
        const auto connected = client.Connect(u"Talvik QTL7300");
        ASSERT_EQ(connected.result, ERROR_SUCCESS);
        // Several idle times pass with the client connected.
        EXPECT_FALSE(
            BecameIdleWithin(4 * std::chrono::duration_cast<std::chrono::milliseconds>(kIdleTime)));
        // Still served.
        EXPECT_EQ(client.Claim(connected.handle, 100), ERROR_SUCCESS);
        EXPECT_EQ(client.Release(connected.handle), ERROR_SUCCESS);
    }
    EXPECT_TRUE(BecameIdleWithin(kPatience));
}

// A client that connects just before the idle monitor takes its socket away
// is queued there: the monitor serves it, and must be found again by that
// client's next connection (its port handles live in this monitor).
class IdleMonitorWithLateClient : public IdleMonitor {
  protected:
    void Configure(ServerOptions& options) override {
        IdleMonitor::Configure(options);
        options.beforeRetire = [this] {
            if (!queuedOnce_) {
                queuedOnce_ = true;
                late_ = std::make_unique<RawClient>();
                queued_.set_value();
            }
        };
    }

    bool queuedOnce_ = false;          // accept thread only
    std::unique_ptr<RawClient> late_;  // made on the accept thread before queued_ is set
    std::promise<void> queued_;
};

TEST_F(IdleMonitorWithLateClient, ServesItAndIsFoundAgainByItsNextConnection) {
    ASSERT_EQ(queued_.get_future().wait_for(kPatience), std::future_status::ready);
    ASSERT_TRUE(late_->ok());
    const auto connected = late_->Connect(u"Talvik QTL7300");
    ASSERT_EQ(connected.result, ERROR_SUCCESS) << "the queued client is served";
    {
        RawClient next;
        ASSERT_TRUE(next.ok()) << "the client's next connection finds the monitor";
        EXPECT_EQ(next.Claim(connected.handle, 100), ERROR_SUCCESS);
        EXPECT_EQ(next.Release(connected.handle), ERROR_SUCCESS);
    }
    late_.reset();
    ASSERT_TRUE(BecameIdleWithin(kPatience)) << "and it ends once idle again";
    EXPECT_TRUE(socketGoneAtIdle_);
}

}  // namespace
}  // namespace qtl::monitor::testing
