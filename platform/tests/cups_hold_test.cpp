// The print-queue hold asks for the node's identity (which walks the
// machine's devices) only when the print server has queues to match.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "qtl/cups_hold.h"
#include "qtl/testing/cups_scheduler.h"

namespace {

// Fixture that runs the hold against a print server of its own, so no queue of the machine takes
// part. When that server cannot start, SetUp skips the test instead of failing it.
class CupsHoldIdentity : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel runs apart. Since ids are reused, a folder left behind by
        // an earlier run is removed before the start.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qtl-cups-hold-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        if (!scheduler_.Start(folder_.string())) {
            GTEST_SKIP() << "No print server for these tests: " << scheduler_.Error();
        }
    }
    void TearDown() override {
        scheduler_.Stop();
        // The overload with an error code reports a failed removal there instead of throwing out
        // of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Holds the node /dev/qtl-test-node and counts the identity's requests.
    qtl::cups::HoldResult Hold(qtl::cups::QueueHold& hold, int& asked) {
        return hold.Hold(
            [&asked] {
                ++asked;
                qtl::cups::NodeIdentity node;
                node.path = "/dev/qtl-test-node";
                return node;
            },
            qtl::cups::HoldOptions());
    }

    std::filesystem::path folder_;
    carrow_cli::testing::PrivateScheduler scheduler_;
};

TEST_F(CupsHoldIdentity, IsAskedOnlyWhenTheServerHasQueues) {
    qtl::cups::QueueHold hold;
    int asked = 0;
    const std::string missing = (folder_ / "no-server.sock").string();
    // libcups takes a name that starts with a slash as a local socket. Nothing listens at this
    // one, and the hold must still succeed.
    cupsSetServer(missing.c_str());
    EXPECT_EQ(Hold(hold, asked), qtl::cups::HoldResult::Held);
    EXPECT_EQ(asked, 0) << "no print server needs no node identity";

    cupsSetServer(scheduler_.Socket().c_str());
    EXPECT_EQ(Hold(hold, asked), qtl::cups::HoldResult::Held);
    EXPECT_EQ(asked, 0) << "a server without queues needs no node identity";

    ASSERT_TRUE(scheduler_.AddQueue("elsewhere", "serial:/dev/qtl-other-node?baud=9600"))
        << scheduler_.Error();
    ASSERT_TRUE(scheduler_.AddQueue("here", "serial:/dev/qtl-test-node?baud=9600"))
        << scheduler_.Error();
    EXPECT_EQ(Hold(hold, asked), qtl::cups::HoldResult::Held) << hold.Message();
    // The count goes from 0 to 1 although two queues exist: one request serves the whole Hold, not
    // one per queue.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(hold.Queues().size(), 1u);
    EXPECT_EQ(hold.Queues()[0].name, "here");
    EXPECT_TRUE(hold.Queues()[0].pausedHere);
    hold.Release();
    // The state is read from the server itself, so this checks the effect of Release and not the
    // hold's own record.
    const auto queue = scheduler_.Find("here");
    ASSERT_TRUE(queue.has_value());
    EXPECT_NE(queue->state, qtl::cups::QueueState::Stopped);
}

}  // namespace
