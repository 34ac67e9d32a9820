/*
 * Turns the download library's status text and percentage into progress events, and those events
 * into names, figures and sentences. Observe compares the text with the known statuses and sets
 * the step and, for steps that are waits, their time limit; DescribeStep words the event, and
 * PageRate estimates speed and time left from it. Observe keeps no state between calls, whereas
 * PageRate remembers its first sample and measures later ones against it. StepName and StepOfName
 * share one table, so a name given by one can be read back by the other.
 */
#include "progress_events.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "carrow_module_types.h"
#include "carrow_status_texts.h"
#include "dialogue_timings.h"
#include "program_texts.h"
#include "qtl/format.h"

namespace qtlops {

namespace {

// Rounds up, so that the limit shown is not shorter than the wait itself: 1000 ms gives 1, 1001 ms
// gives 2.
int Seconds(DWORD ms) {
    return static_cast<int>((ms + 999) / 1000);
}

// The text of a status pointer, trailing blanks left out (the library's texts
// differ from the dialog's copies only in them).
std::u16string_view Trimmed(std::u16string_view text) {
    // A text of blanks alone shrinks to an empty one; the test for that has to come before back().
    while (!text.empty() && text.back() == u' ') {
        text.remove_suffix(1);
    }
    return text;
}

bool Is(std::u16string_view status, const char16_t* text) {
    return Trimmed(status) == Trimmed(text);
}

}  // namespace

bool IsStatus(std::u16string_view status, std::u16string_view text) {
    return Trimmed(status) == Trimmed(text);
}

bool ShowsDownloadCompleted(std::u16string_view status) {
    return Is(status, carrow::kStatusDownloadCompleted) ||
           Is(status, qtlloader::kStatusDownloadDone);
}

bool ShowsOperationEnded(std::u16string_view status) {
    return ShowsDownloadCompleted(status) || Is(status, carrow::kStatusExitLoader) ||
           Is(status, qtlloader::kStatusVersionOk);
}

std::uint64_t DownloadProgress::BytesSent(float progress) const {
    // NaN has to be caught here: it would pass through the min below, and turning it into an
    // integer is undefined.
    if (std::isnan(progress) || progress <= 0.0f) {
        return 0;
    }
    const std::uint64_t page = carrow::kTransferPageBytes;
    // Whole pages only, and at least one, so that a file shorter than a page still has a step to
    // count. If a page had 1000 bytes, a file of 2500 would count as 2 pages: 50 % gives 1000
    // bytes, 100 % gives 2000, and the partial page at 150 % gives 3000, cut to the size of 2500.
    const std::uint64_t pages = std::max<std::uint64_t>(size_ / page, 1);
    // The pages sent so far; the library's sum of steps is a float, so the
    // nearest whole page is taken. The last, partial page passes 100 %.
    const double done = std::round(static_cast<double>(std::min(progress, 1000.0f)) *
                                   static_cast<double>(pages) / 100.0);
    return std::min(size_, static_cast<std::uint64_t>(done) * page);
}

ProgressEvent DownloadProgress::Observe(std::u16string_view text, float progress) const {
    using namespace carrow;
    ProgressEvent event;
    if (Is(text, kStatusSwitchToLoader)) {
        // Over USB the printer leaves the bus and comes back; over other
        // ports the line follows its new speed. Then its acknowledgement.
        const DWORD restart =
            usb_ ? kUsbRestartPauseMs + kUsbReconnectPauseMs : kLineSpeedSwitchPauseMs;
        event.step = ProgressStep::EnteringLoadMode;
        // The pauses are added up before rounding, so the limit is less than a second too long;
        // rounding each one alone could add nearly a second per pause.
        event.mostSeconds = Seconds(restart + kLoadModeAnswerPauseMs + kLoadModeAnswerFirstWaitMs);
    } else if (Is(text, kStatusAwaitingUsbRestart)) {
        // The printer has left the bus: it is connected anew once it is
        // back, then its acknowledgement is waited for.
        event.step = ProgressStep::EnteringLoadMode;
        event.mostSeconds =
            Seconds(kUsbReconnectPauseMs + kLoadModeAnswerPauseMs + kLoadModeAnswerFirstWaitMs);
    } else if (Is(text, kStatusReadingFile)) {
        event.step = ProgressStep::Announcing;
    } else if (Is(text, kStatusDownloading)) {
        event.bytesTotal = size_;
        event.bytesSent = BytesSent(progress);
        // The status is the same before the first page and during the pages, so the byte count
        // tells the two apart: no whole page sent means that the printer is still being waited
        // for.
        if (event.bytesSent == 0) {
            event.step = ProgressStep::AwaitingReady;
            event.mostSeconds =
                Seconds(kBeforeReadinessPauseMs + kReadyToLoadFirstWaitMs + kAfterFirstPagePauseMs);
        } else {
            event.step = ProgressStep::SendingPages;
        }
    } else if (Is(text, kStatusCompleting)) {
        // The library gives no sign when the identifiers have come (its
        // progress is at 100 % from the last page on): the whole step is the
        // wait for them.
        const DWORD store = RestartsPrinter(type_)
                                ? (usb_ ? kStoreLoaderPauseUsbMs : kStoreLoaderPauseOtherMs)
                                : (usb_ ? kStoreFilePauseUsbMs : kStoreFilePauseOtherMs);
        event.step = ProgressStep::Storing;
        // The storing pause depends on two things: whether this type of file restarts the printer,
        // and whether the printer is on USB.
        event.mostSeconds = Seconds(store + kTransferIdentifiersFirstWaitMs);
    } else if (Is(text, kStatusExitLoader)) {
        event.step = ProgressStep::LeavingLoadMode;
        event.mostSeconds = Seconds(kLoadModeAnswerPauseMs + kLoadModeAnswerFirstWaitMs);
    }
    return event;
}

namespace {

// Read in both directions, so each step and each name may occur only once: the searches stop at
// the first match. None has no row: its name comes out empty, and an unknown name comes back as
// None.
constexpr std::pair<ProgressStep, std::string_view> kStepNames[] = {
    {ProgressStep::EnteringLoadMode, "load_mode"},
    {ProgressStep::Announcing, "announce"},
    {ProgressStep::AwaitingReady, "awaiting_ready"},
    {ProgressStep::SendingPages, "pages"},
    {ProgressStep::Storing, "storing"},
    {ProgressStep::LeavingLoadMode, "leaving_load_mode"},
    {ProgressStep::Settling, "settling"},
};

}  // namespace

std::string_view StepName(ProgressStep step) {
    for (const auto& [known, name] : kStepNames) {
        if (known == step) {
            return name;
        }
    }
    return {};
}

ProgressStep StepOfName(std::string_view name) {
    for (const auto& [step, known] : kStepNames) {
        if (known == name) {
            return step;
        }
    }
    return ProgressStep::None;
}

// Observe does not yield this step, and DescribeStep leaves its wording empty.
ProgressEvent SettlingEvent(DWORD ms) {
    ProgressEvent event;
    event.step = ProgressStep::Settling;
    event.mostSeconds = Seconds(ms);
    return event;
}

// The rate is the average since the first sample, which itself gives no estimate. From 10000 bytes
// at 2000 ms to 30000 bytes at 6000 ms is 5000 bytes a second; with 80000 bytes in total, 50000
// are left, which is 10000 ms. A span shorter than kMeasuredAfterMs gives nothing yet.
std::optional<PageRate::Estimate> PageRate::Sample(const ProgressEvent& event, double elapsedMs) {
    const std::uint64_t sent = event.bytesSent;
    if (!first_) {
        first_.emplace(sent, elapsedMs);
        return std::nullopt;
    }
    const double spanMs = elapsedMs - first_->second;
    // The difference is unsigned and would wrap if the count fell below the first sample. It
    // becomes 0 instead, and the test below then returns before dividing by a rate of zero.
    const std::uint64_t spanBytes = sent - std::min(sent, first_->first);
    if (spanMs < kMeasuredAfterMs || spanBytes == 0) {
        return std::nullopt;
    }
    Estimate estimate;
    estimate.bytesPerSecond = static_cast<double>(spanBytes) * 1000.0 / spanMs;
    estimate.leftMs = static_cast<double>(event.bytesTotal - std::min(event.bytesTotal, sent)) *
                      1000.0 / estimate.bytesPerSecond;
    return estimate;
}

std::string FormatByteCount(double bytes) {
    // Written as a negation so that NaN ends here too.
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

StepWording DescribeStep(const ProgressEvent& event) {
    StepWording wording;
    switch (event.step) {
        case ProgressStep::EnteringLoadMode:
            wording.step = qtl::Format("switching the printer to its load mode (up to %d s)",
                                       event.mostSeconds);
            break;
        case ProgressStep::Announcing:
            wording.step = "announcing the file to the printer";
            break;
        case ProgressStep::AwaitingReady:
            wording.step = qtl::Format(
                "waiting for the printer to be ready for the file (up to %d s)", event.mostSeconds);
            break;
        case ProgressStep::SendingPages:
            wording.step = "sending the file";
            wording.figures = FormatByteCount(static_cast<double>(event.bytesSent)) + " of " +
                              FormatByteCount(static_cast<double>(event.bytesTotal));
            break;
        case ProgressStep::Storing:
            wording.step = qtl::Format("waiting for the printer to confirm the file (up to %d s)",
                                       event.mostSeconds);
            break;
        case ProgressStep::LeavingLoadMode:
            wording.step = qtl::Format(
                "waiting for the printer to leave its load mode (up to %d s)", event.mostSeconds);
            break;
        case ProgressStep::Settling:
        case ProgressStep::None:
            break;
    }
    return wording;
}

}  // namespace qtlops
