/*
 * Checks the Windows-style primitives that other code waits on and reports errors through: an
 * event that one wait consumes, a last error kept per thread, a bounded computer name, and
 * timeouts shortened by an environment variable.
 */
#include "qtl/kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "qtl/time_scale.h"

namespace {

TEST(AutoResetEvent, OneSetLetsExactlyOneWaitThrough) {
    qtl::AutoResetEvent event;
    event.Set();
    // Signals do not add up: the second Set finds the event already set, so the second wait below
    // times out.
    event.Set();
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
}

TEST(AutoResetEvent, ResetClearsAPendingSignal) {
    qtl::AutoResetEvent event(true);
    event.Reset();
    EXPECT_EQ(event.Wait(1), WAIT_TIMEOUT);
}

TEST(AutoResetEvent, SetFromAnotherThreadWakesTheWaiter) {
    qtl::AutoResetEvent event;
    std::thread setter([&] { event.Set(); });
    // The setter may run before or after this wait begins; a kept signal makes both orders pass.
    EXPECT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
    setter.join();
}

TEST(Kernel, LastErrorIsPerThread) {
    SetLastError(1460);
    std::thread other([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(5);
    });
    other.join();
    EXPECT_EQ(GetLastError(), 1460u);
}

TEST(Kernel, ComputerNameHasAtMostFifteenCharacters) {
    const std::u16string name = qtl::ComputerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
}

TEST(TimeScale, WaitsShrinkByTheScaleOfTheTestEnvironment) {
    // CTest sets QTL_TIME_SCALE for every test (slower in sanitizer builds).
    const char* set = std::getenv("QTL_TIME_SCALE");
    ASSERT_NE(set, nullptr);
    const double scale = std::strtod(set, nullptr);
    ASSERT_GT(scale, 0.0);
    ASSERT_LT(scale, 1.0);
    EXPECT_DOUBLE_EQ(qtl::TimeScale(), scale);
    // With a scale of 0.5, 1000 ms becomes 1000 * 0.5 * 1e6 = 500,000,000 ns.
    EXPECT_EQ(qtl::ScaledDuration(1000),
              std::chrono::nanoseconds(static_cast<long long>(1000 * scale * 1e6)));
    EXPECT_EQ(qtl::ScaledDuration(-5), std::chrono::nanoseconds(0));
}

}  // namespace
