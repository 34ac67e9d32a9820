// The progress view's words for the operation layer's progress events: what
// the printer is doing and for how long at most, and while the pages go out
// the bytes sent of the total, the line rate and the time left at that rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "progress_display.h"
#include "progress_events.h"

namespace carrow_cli {

// Fills the phase and figures of the frames of one operation.
class PhaseText {
  public:
    // Adds the phase of `event` (and, while the pages go out, the figures)
    // to `frame`, whose elapsed time is the operation's.
    void Describe(const qtlops::ProgressEvent& event, ProgressFrame& frame);

  private:
    std::string Figures(const qtlops::ProgressEvent& event, double elapsedMs);

    qtlops::PageRate rate_;
};

}  // namespace carrow_cli
