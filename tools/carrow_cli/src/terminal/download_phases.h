// What the printer is doing during a download, told from the library's status
// text and progress value: the fixed waits say what the printer is expected to
// do and for how long at most, and while the pages go out the view shows the
// bytes sent of the total, the line rate and the time left at that rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "progress_display.h"

namespace carrow_cli {

struct DownloadFacts {
    std::uint64_t size = 0;  // bytes of the file
    bool loader = false;     // a .FRM file: the printer takes longer to confirm it
    bool usb = false;        // the printer's port is a USB port
};

// "512 B", "13.8 KiB", "1.25 MiB".
std::string FormatBytes(double bytes);

// Fills the phase and figures of the frames of one download.
class DownloadPhases {
  public:
    explicit DownloadPhases(const DownloadFacts& facts) : facts_(facts) {}

    // Adds the phase (and, while the pages go out, the figures) to `frame`,
    // whose status, progress and elapsed time are the library's current ones.
    void Describe(ProgressFrame& frame);

    // The bytes sent so far for a progress value of the library (it adds the
    // same step for every page of 128 bytes).
    std::uint64_t BytesSent(float progress) const;

  private:
    std::string Figures(std::uint64_t sent, double elapsedMs);

    DownloadFacts facts_;
    // The first sample of the pages, from which the rate is measured (the
    // first page is followed by a pause, so the rate starts after it).
    std::optional<std::pair<std::uint64_t, double>> firstSample_;
};

}  // namespace carrow_cli
