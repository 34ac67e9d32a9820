// The progress of an operation as steps named for what the printer does,
// derived in one place from the download library's own status texts,
// progress value and waits. The terminal's bar, the batch view and the
// dialog render these events; none of them reads the library's texts or
// timings itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "carrow_api.h"

namespace qtlops {

enum class ProgressStep {
    None,              // a status of no step told here (connecting, "Download completed")
    EnteringLoadMode,  // the printer restarts into its load mode
    Announcing,        // the load command announces the file
    AwaitingReady,     // the printer prepares to take the file
    SendingPages,      // the pages go out: bytes sent of the total
    Storing,           // the printer stores the file and reports its identifiers
    LeavingLoadMode,   // the printer goes back to its normal mode
    Settling,          // after the operation, before the printer is offered again
};

struct ProgressEvent {
    ProgressStep step = ProgressStep::None;
    // The longest the step may take, in whole system seconds (rounded up);
    // 0 when it has no fixed bound.
    int mostSeconds = 0;
    // While the pages go out: the bytes sent so far and the file's size.
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesTotal = 0;
};

// The events of one download of a file of `size` bytes of `type`, over a
// USB port or another.
class DownloadProgress {
  public:
    DownloadProgress(std::uint64_t size, DLFileType type, bool usb)
        : size_(size), type_(type), usb_(usb) {}

    // The step that the library's current status text (trailing blanks may
    // be left out) and progress value show.
    ProgressEvent Observe(std::u16string_view status, float progress) const;

    // The bytes sent for a progress value of the library (it adds the same
    // step for every page).
    std::uint64_t BytesSent(float progress) const;

  private:
    std::uint64_t size_;
    DLFileType type_;
    bool usb_;
};

// The step's name for machines: "load_mode", "announce", "awaiting_ready",
// "pages", "storing", "leaving_load_mode", "settling"; "" for None.
std::string_view StepName(ProgressStep step);
// The step of a name of StepName; None for another name.
ProgressStep StepOfName(std::string_view name);

// How a front end words a step: what the printer does now, and the figures
// of the pages (bytes sent of the total) while they go out. Both empty for
// a step that is not told (None, Settling: the front end's own texts cover
// them).
struct StepWording {
    std::string step;     // "switching the printer to its load mode (up to 24 s)"
    std::string figures;  // "1.5 KiB of 3.0 KiB"
};
StepWording DescribeStep(const ProgressEvent& event);

// The line rate while a download's pages go out and the time left at that
// rate, measured from the first sample of the pages (the first page is
// followed by a pause, so the rate starts after it).
class PageRate {
  public:
    struct Estimate {
        double bytesPerSecond = 0;
        double leftMs = 0;  // system milliseconds
    };
    // A sample of the pages at `elapsedMs` system milliseconds into the
    // operation; none until they have gone out for kMeasuredAfterMs.
    std::optional<Estimate> Sample(const ProgressEvent& event, double elapsedMs);

    // Long enough for a rate that does not jump: two redraws of a view.
    static constexpr double kMeasuredAfterMs = 400;

  private:
    std::optional<std::pair<std::uint64_t, double>> first_;
};

// "0 B", "512 B", "1.5 KiB", "2.00 MiB".
std::string FormatByteCount(double bytes);

// The settle wait after an operation of `ms` system milliseconds.
ProgressEvent SettlingEvent(DWORD ms);

// Whether `status` is the status text `text` (trailing blanks of either left
// out): the front ends compare with the library's texts through here.
bool IsStatus(std::u16string_view status, std::u16string_view text);

// Whether the last status of an operation shows that its export had come to
// its end (the printer may still be leaving its load mode) ...
bool ShowsOperationEnded(std::u16string_view status);
// ... and that a download had completed.
bool ShowsDownloadCompleted(std::u16string_view status);

}  // namespace qtlops
