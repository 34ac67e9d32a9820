#include "progress_phase.h"

namespace carrow_cli {

std::string PhaseText::Figures(const qtlops::ProgressEvent& event, double elapsedMs) {
    std::string text = qtlops::FormatByteCount(static_cast<double>(event.bytesSent)) + " of " +
                       qtlops::FormatByteCount(static_cast<double>(event.bytesTotal));
    if (const auto rate = rate_.Sample(event, elapsedMs)) {
        text += ", " + qtlops::FormatByteCount(rate->bytesPerSecond) + "/s, " +
                FormatElapsed(rate->leftMs) + " left";
    }
    return text;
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
