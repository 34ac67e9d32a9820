#include "model/line_pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qtl::sim {

LinePacer::LinePacer(unsigned baud) : byteMs_(baud == 0 ? 0.0 : 10.0 * 1000.0 / baud) {}

double LinePacer::Start(double now) const {
    return backlog_ ? busyUntil_ : std::max(busyUntil_, now - byteMs_);
}

std::size_t LinePacer::Allowance(double now) const {
    if (!Throttled()) {
        return std::numeric_limits<std::size_t>::max();
    }
    // At 10000 baud a backlogged line busy until 100 allows 3 bytes at 103.5; the small addend
    // keeps rounding errors from losing a whole byte.
    const double bytes = std::floor((now - Start(now)) / byteMs_ + 1e-9);
    return bytes <= 0 ? 0 : static_cast<std::size_t>(bytes);
}

double LinePacer::Take(std::size_t count, double now, bool drained) {
    if (!Throttled()) {
        return now;
    }
    busyUntil_ = Start(now) + static_cast<double>(count) * byteMs_;
    backlog_ = !drained;
    return busyUntil_;
}

}  // namespace qtl::sim
