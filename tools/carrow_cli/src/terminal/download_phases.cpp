#include "download_phases.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "qtl/format.h"

namespace carrow_cli {

namespace {

// The library sends the file in pages of this many bytes and adds
// 100 / (size / 128) percent after each (a file under one page counts as one).
constexpr std::uint64_t kPageBytes = 128;

// The rate is shown once the pages have gone out for this long (system ms):
// two redraws of the view.
constexpr double kRateAfterMs = 400;

// The library's status texts (trailing blanks removed) that start its phases.
constexpr std::string_view kSwitchToLoader = "Switch to loader mode";
constexpr std::string_view kReadingFile = "Reading binary file ...";
constexpr std::string_view kDownloading = "Downloading ...";
constexpr std::string_view kCompleting = "Completing .....";
constexpr std::string_view kExitLoader = "Exit loader mode";

// The longest waits of the library's phases, in system seconds: its fixed
// pauses plus the longest wait for the printer's first answer.
constexpr int kAnswerWaitSeconds = 20;
int LoadModeSeconds(bool usb) {
    // Over USB the printer leaves the bus and comes back (3.5 s + 3 s).
    return (usb ? 9 : 2) + kAnswerWaitSeconds;
}
// 2 s, the wait for "ready to load" (10 s) and the pause after the first page.
constexpr int kReadySeconds = 14;
int ConfirmSeconds(bool usb, bool loader) {
    const int pause = usb ? (loader ? 5 : 2) : (loader ? 10 : 8);
    return pause + kAnswerWaitSeconds;
}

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

std::uint64_t DownloadPhases::BytesSent(float progress) const {
    if (std::isnan(progress) || progress <= 0.0f) {
        return 0;
    }
    const std::uint64_t pages = std::max<std::uint64_t>(facts_.size / kPageBytes, 1);
    // The pages sent so far; the library's sum of steps is a float, so the
    // nearest whole page is taken. The last, partial page passes 100 %.
    const double done = std::round(static_cast<double>(std::min(progress, 1000.0f)) *
                                   static_cast<double>(pages) / 100.0);
    return std::min(facts_.size, static_cast<std::uint64_t>(done) * kPageBytes);
}

std::string DownloadPhases::Figures(std::uint64_t sent, double elapsedMs) {
    std::string text = FormatBytes(static_cast<double>(sent)) + " of " +
                       FormatBytes(static_cast<double>(facts_.size));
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
    const double leftMs = static_cast<double>(facts_.size - sent) * 1000.0 / rate;
    return text + ", " + FormatBytes(rate) + "/s, " + FormatElapsed(leftMs) + " left";
}

void DownloadPhases::Describe(ProgressFrame& frame) {
    frame.phase.clear();
    frame.figures.clear();
    const std::string_view status = frame.status;
    if (status == kSwitchToLoader) {
        frame.phase = qtl::Format("switching the printer to its load mode (up to %d s)",
                                  LoadModeSeconds(facts_.usb));
    } else if (status == kReadingFile) {
        frame.phase = "announcing the file to the printer";
    } else if (status == kDownloading) {
        const std::uint64_t sent = BytesSent(frame.progress);
        if (sent == 0) {
            frame.phase = qtl::Format(
                "waiting for the printer to be ready for the file (up to %d s)", kReadySeconds);
        } else {
            frame.phase = "sending";
            frame.figures = Figures(sent, frame.elapsedMs);
        }
    } else if (status == kCompleting) {
        // The library gives no sign when the identifiers have come (its
        // progress is at 100 % from the last page on): the whole step is
        // told as the wait for them.
        frame.phase = qtl::Format("waiting for the printer to confirm the file (up to %d s)",
                                  ConfirmSeconds(facts_.usb, facts_.loader));
    } else if (status == kExitLoader) {
        frame.phase = qtl::Format("waiting for the printer to leave its load mode (up to %d s)",
                                  2 + kAnswerWaitSeconds);
    }
}

}  // namespace carrow_cli
