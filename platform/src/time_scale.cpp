/*
 * Scales waits by a factor read once from QTL_TIME_SCALE and divides the steady clock by the same
 * factor, so a wait made with ScaledDuration measures about its unscaled length in
 * SystemMilliseconds.
 */
#include "qtl/time_scale.h"

#include <cmath>
#include <cstdlib>

namespace qtl {

namespace {

double ReadScale() {
    const char* text = std::getenv("QTL_TIME_SCALE");
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The whole text must be a positive finite number, since SystemMilliseconds divides by it.
    if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0) {
        return 1.0;
    }
    return value;
}

}  // namespace

double TimeScale() {
    static const double scale = ReadScale();
    return scale;
}

std::chrono::nanoseconds ScaledDuration(double ms) {
    // Negated so that NaN also gives no wait.
    if (!(ms > 0.0)) {
        return std::chrono::nanoseconds(0);
    }
    // Bounded so that a huge wait times a scale cannot overflow the count.
    const double ns = std::fmin(ms * TimeScale() * 1e6, 1e18);
    return std::chrono::nanoseconds(static_cast<long long>(ns));
}

double SystemMilliseconds() {
    using namespace std::chrono;
    const auto now = duration<double, std::milli>(steady_clock::now().time_since_epoch());
    return now.count() / TimeScale();
}

}  // namespace qtl
