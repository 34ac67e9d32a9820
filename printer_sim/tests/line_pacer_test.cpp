#include "model/line_pacer.h"

#include <gtest/gtest.h>

namespace qtl::sim {
namespace {

// Takes `total` bytes as fast as the pacer allows, looking in every `step` ms;
// returns the time the last byte has crossed the line.
double TakeAll(LinePacer& pacer, std::size_t total, double start, double step) {
    double now = start;
    double arrived = start;
    while (total > 0) {
        const std::size_t n = std::min(total, pacer.Allowance(now));
        if (n > 0) {
            arrived = pacer.Take(n, now, n == total);
            total -= n;
        }
        now += step;
    }
    return arrived;
}

TEST(LinePacer, CarriesTenBitsPerByte) {
    for (double step : {0.01, 1.0, 7.0}) {
        LinePacer pacer(115200);
        const double arrived = TakeAll(pacer, 11520, 500, step);
        // 11520 bytes of 10 bits at 115200 baud: one second less the first byte,
        // which the idle line carries right away.
        EXPECT_NEAR(arrived - 500, 1000 - pacer.ByteMs(), 1e-6) << "step " << step;
    }
}

TEST(LinePacer, IdleLineSavesNoCredit) {
    LinePacer pacer(9600);
    pacer.Take(1, 0, true);
    EXPECT_EQ(pacer.Allowance(10000), 1u);
    // A backlog keeps the line running: the time since the last byte counts.
    pacer.Take(1, 10000, false);
    EXPECT_EQ(pacer.Allowance(10000 + 10 * pacer.ByteMs()), 10u);
    pacer.Drained();
    EXPECT_EQ(pacer.Allowance(20000), 1u);
    EXPECT_EQ(pacer.Allowance(pacer.NextFree() - 0.5), 0u);
}

TEST(LinePacer, ZeroBaudIsUnthrottled) {
    LinePacer pacer(0);
    EXPECT_FALSE(pacer.Throttled());
    EXPECT_GT(pacer.Allowance(0), 1000000u);
    EXPECT_DOUBLE_EQ(pacer.Take(1000000, 42, false), 42);
}

}  // namespace
}  // namespace qtl::sim
