#include "progress_phase.h"

#include <algorithm>

namespace carrow_cli {

namespace {

// The rate is shown once the pages have gone out for this long (system ms):
// two redraws of the view.
constexpr double kRateAfterMs = 400;

}  // namespace

std::string PhaseText::Figures(const qtlops::ProgressEvent& event, double elapsedMs) {
    const std::uint64_t sent = event.bytesSent;
    std::string text = qtlops::FormatByteCount(static_cast<double>(sent)) + " of " +
                       qtlops::FormatByteCount(static_cast<double>(event.bytesTotal));
    if (!firstSample_) {
        firstSample_.emplace(sent, elapsedMs);
        return text;
    }
    const double spanMs = elapsedMs - firstSample_->second;
    const std::uint64_t spanBytes = sent - std::min(sent, firstSample_->first);
    if (spanMs < kRateAfterMs || spanBytes == 0) {
        return text;
    }
    const double rate = static_cast<double>(spanBytes) * 1000.0 / spanMs;
    const double leftMs =
        static_cast<double>(event.bytesTotal - std::min(event.bytesTotal, sent)) * 1000.0 / rate;
    return text + ", " + qtlops::FormatByteCount(rate) + "/s, " + FormatElapsed(leftMs) + " left";
}

void PhaseText::Describe(const qtlops::ProgressEvent& event, ProgressFrame& frame) {
    // The layer's words for each step; while the pages go out the view says
    // "sending" and adds the line rate and the time left to the figures.
    frame.phase = qtlops::DescribeStep(event).step;
    frame.figures.clear();
    if (event.step == qtlops::ProgressStep::SendingPages) {
        frame.phase = "sending";
        frame.figures = Figures(event, frame.elapsedMs);
    }
}

}  // namespace carrow_cli
