#include "progress_phase.h"

#include <algorithm>

#include "qtl/format.h"

namespace carrow_cli {

namespace {

// The rate is shown once the pages have gone out for this long (system ms):
// two redraws of the view.
constexpr double kRateAfterMs = 400;

}  // namespace

std::string FormatBytes(double bytes) {
    if (!(bytes > 0)) {
        return "0 B";
    }
    if (bytes < 1024) {
        return qtl::Format("%.0f B", bytes);
    }
    if (bytes < 1024.0 * 1024) {
        return qtl::Format("%.1f KiB", bytes / 1024);
    }
    // Beyond any file the library takes; the bound keeps the text short.
    return qtl::Format("%.2f MiB", std::min(bytes, 1e15) / (1024.0 * 1024));
}

std::string PhaseText::Figures(const qtlops::ProgressEvent& event, double elapsedMs) {
    const std::uint64_t sent = event.bytesSent;
    std::string text = FormatBytes(static_cast<double>(sent)) + " of " +
                       FormatBytes(static_cast<double>(event.bytesTotal));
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
    return text + ", " + FormatBytes(rate) + "/s, " + FormatElapsed(leftMs) + " left";
}

void PhaseText::Describe(const qtlops::ProgressEvent& event, ProgressFrame& frame) {
    using qtlops::ProgressStep;
    frame.phase.clear();
    frame.figures.clear();
    switch (event.step) {
        case ProgressStep::EnteringLoadMode:
            frame.phase = qtl::Format("switching the printer to its load mode (up to %d s)",
                                      event.mostSeconds);
            break;
        case ProgressStep::Announcing:
            frame.phase = "announcing the file to the printer";
            break;
        case ProgressStep::AwaitingReady:
            frame.phase = qtl::Format(
                "waiting for the printer to be ready for the file (up to %d s)", event.mostSeconds);
            break;
        case ProgressStep::SendingPages:
            frame.phase = "sending";
            frame.figures = Figures(event, frame.elapsedMs);
            break;
        case ProgressStep::Storing:
            frame.phase = qtl::Format("waiting for the printer to confirm the file (up to %d s)",
                                      event.mostSeconds);
            break;
        case ProgressStep::LeavingLoadMode:
            frame.phase = qtl::Format("waiting for the printer to leave its load mode (up to %d s)",
                                      event.mostSeconds);
            break;
        case ProgressStep::Settling:
        case ProgressStep::None:
            break;
    }
}

}  // namespace carrow_cli
