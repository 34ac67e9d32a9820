// Opening and claiming the printer with retries, and closing it.
#include <gtest/gtest.h>

#include "carrow_test_support.h"
#include "loader.h"

namespace carrow::testing {
namespace {

using ConnectTest = CarrowTest;

// One scripted connection and what it must lead to. The result lists are used up in order and an
// empty list means success, so {21, 21} fails two opens and lets the third succeed.
struct ConnectCase {
    const char* name;
    std::deque<DWORD> openResults;
    std::deque<DWORD> claimResults;
    DWORD result;
    std::vector<std::string> calls;
    const char* report;  // nullptr: nothing reported
};

// Only result 21 of an open and 258 of a claim are tried again, up to five attempts; 1801 and 170
// end the connection at once. A claim that finally fails must also close the handle that the open
// delivered, hence the trailing "PrtClose", while a failed open has nothing to close.
TEST_F(ConnectTest, RetriesOpenOnNotReadyAndClaimOnTimeOut) {
    // Six failures are scripted for this case but five calls expected, which shows that the loader
    // stops by itself and not because the script ran out.
    const std::vector<std::string> fiveOpens(5, "PrtOpenW");
    const ConnectCase cases[] = {
        {"first try", {}, {}, 0, {"PrtOpenW", "PrtClaim 10000"}, nullptr},
        {"open not ready twice",
         {21, 21},
         {},
         0,
         {"PrtOpenW", "PrtOpenW", "PrtOpenW", "PrtClaim 10000"},
         nullptr},
        {"open never ready",
         {21, 21, 21, 21, 21, 21},
         {},
         21,
         fiveOpens,
         "21: Open Printer failed: The device is not ready."},
        {"unknown printer",
         {1801},
         {},
         1801,
         {"PrtOpenW"},
         "1801: Open Printer failed: The printer name is not valid: no such printer is "
         "installed."},
        {"claim timed out twice",
         {},
         {258, 258},
         0,
         {"PrtOpenW", "PrtClaim 10000", "PrtClaim 10000", "PrtClaim 10000"},
         nullptr},
        {"claim always timed out",
         {},
         {258, 258, 258, 258, 258, 258},
         258,
         {"PrtOpenW", "PrtClaim 10000", "PrtClaim 10000", "PrtClaim 10000", "PrtClaim 10000",
          "PrtClaim 10000", "PrtClose"},
         "258: Clain Printer failed: The wait timed out."},
        {"claim busy",
         {},
         {170},
         170,
         {"PrtOpenW", "PrtClaim 10000", "PrtClose"},
         "170: Clain Printer failed: The device is busy: it is already claimed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by the whole process, so the calls and unused results of the previous
        // case must go before the new script is set.
        fake::Reset();
        fake::Fake().openResults = c.openResults;
        fake::Fake().claimResults = c.claimResults;
        CQTLLoader loader;
        EXPECT_EQ(loader.ConnectPrinter(kUsbPrinter), c.result);
        EXPECT_EQ(fake::Fake().calls, c.calls);
        EXPECT_EQ(loader.m_PrtHandle != nullptr, c.result == 0);
        if (c.report != nullptr) {
            EXPECT_EQ(Entries().back(), c.report);
        }
    }
}

TEST_F(ConnectTest, DisconnectClosesTheHandleAndAlwaysSucceeds) {
    CQTLLoader loader;
    ASSERT_EQ(loader.ConnectPrinter(kUsbPrinter), 0u);
    EXPECT_EQ(loader.DisconnectPrinter(), 0u);
    EXPECT_EQ(loader.m_PrtHandle, nullptr);
    EXPECT_EQ(fake::Fake().CountOf("PrtClose"), 1);

    // Nothing to close after a failed connection: no call at all.
    EXPECT_EQ(loader.DisconnectPrinter(), 0u);
    // The count covers the whole call list, so a value still at 1 means the second disconnect did
    // not call PrtClose.
    EXPECT_EQ(fake::Fake().CountOf("PrtClose"), 1);
}

}  // namespace
}  // namespace carrow::testing
