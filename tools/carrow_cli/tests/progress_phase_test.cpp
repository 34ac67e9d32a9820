// The phases of a download as the progress view tells them from the operation
// layer's events, and the bar line that shows them.
#include <gtest/gtest.h>

#include <cmath>

#include "progress_display.h"
#include "progress_events.h"
#include "progress_phase.h"
#include "qtl/text.h"

namespace carrow_cli {
namespace {

ProgressFrame Frame(const char* status, float progress, double elapsedMs = 0) {
    ProgressFrame frame;
    frame.status = status;
    frame.progress = progress;
    frame.elapsedMs = elapsedMs;
    return frame;
}

// The frame of a download told as the view tells it: the layer's event for
// the frame's status and progress, in the view's words.
class DownloadPhases {
  public:
    DownloadPhases(std::uint64_t size, bool loader, bool usb)
        : progress_(size, loader ? DL_FRM : DL_MOD, usb) {}
    void Describe(ProgressFrame& frame) {
        text_.Describe(progress_.Observe(qtl::Utf8ToUtf16(frame.status), frame.progress), frame);
    }

  private:
    qtlops::DownloadProgress progress_;
    PhaseText text_;
};

TEST(DownloadPhasesTest, EveryWaitSaysWhatThePrinterDoes) {
    struct Case {
        const char* status;
        float progress;
        bool usb;
        bool loader;
        const char* phase;
    };
    const Case cases[] = {
        // 2 s for the line to follow the printer's speed, 2 s before its
        // acknowledgement is looked for, and 20 s for that.
        {"Switch to loader mode", 0, false, true,
         "switching the printer to its load mode (up to 24 s)"},
        {"Switch to loader mode", 0, true, true,
         "switching the printer to its load mode (up to 29 s)"},
        {"Reading binary file ...", 0, false, true, "announcing the file to the printer"},
        {"Downloading ...", 0, false, true,
         "waiting for the printer to be ready for the file (up to 14 s)"},
        {"Completing .....", 99.9f, false, true,
         "waiting for the printer to confirm the file (up to 30 s)"},
        {"Completing .....", 99.9f, false, false,
         "waiting for the printer to confirm the file (up to 28 s)"},
        {"Completing .....", 99.9f, true, true,
         "waiting for the printer to confirm the file (up to 25 s)"},
        {"Completing .....", 100.0f, false, true,
         "waiting for the printer to confirm the file (up to 30 s)"},
        {"Exit loader mode", 100.0f, true, false,
         "waiting for the printer to leave its load mode (up to 22 s)"},
        {"Download completed", 100.0f, false, true, ""},
        {"Opening printer port ....  pls wait ..", 0, false, true, ""},
    };
    for (const Case& c : cases) {
        DownloadPhases phases(65536, c.loader, c.usb);
        ProgressFrame frame = Frame(c.status, c.progress);
        phases.Describe(frame);
        EXPECT_EQ(frame.phase, c.phase) << c.status;
        EXPECT_EQ(frame.figures, "") << c.status;
    }
}

TEST(DownloadPhasesTest, PagesShowBytesThenRateAndTimeLeft) {
    DownloadPhases phases(65536, true, false);
    ProgressFrame first = Frame("Downloading ...", 100.0f / 512 * 64, 20'000);  // 8 KiB
    phases.Describe(first);
    EXPECT_EQ(first.phase, "sending");
    EXPECT_EQ(first.figures, "8.0 KiB of 64.0 KiB");

    // 8 KiB more in 4 s: 2 KiB/s, 48 KiB left take 24 s.
    ProgressFrame later = Frame("Downloading ...", 100.0f / 512 * 128, 24'000);
    phases.Describe(later);
    EXPECT_EQ(later.figures, "16.0 KiB of 64.0 KiB, 2.0 KiB/s, 00:24 left");

    // Too soon after the first sample for a rate.
    DownloadPhases fresh(65536, true, false);
    ProgressFrame a = Frame("Downloading ...", 100.0f / 512, 10'000);
    fresh.Describe(a);
    ProgressFrame b = Frame("Downloading ...", 100.0f / 512 * 2, 10'300);
    fresh.Describe(b);
    EXPECT_EQ(b.figures, "256 B of 64.0 KiB");
}

TEST(DownloadPhasesTest, TheBarMakesRoomForThePhaseAndItsFigures) {
    ProgressFrame frame = Frame("Downloading ...", 25.0f, 19'000);
    frame.phase = "sending";
    frame.figures = "16.0 KiB of 64.0 KiB, 2.0 KiB/s, 00:24 left";
    // The bar narrows to keep the whole text on 80 columns.
    EXPECT_EQ(BarLine(frame, true, 80),
              "[###.........]  25%  sending 16.0 KiB of 64.0 KiB, 2.0 KiB/s, 00:24 left  00:19");
    // On a wide terminal it has its full width.
    EXPECT_EQ(BarLine(frame, true, 120).substr(0, 27), "[######..................] ");
    // Too narrow for a bar: the percentage and the cut text stay.
    const std::string narrow = BarLine(frame, true, 40);
    EXPECT_EQ(narrow.substr(0, 6), " 25%  ") << narrow;
    EXPECT_LE(qtl::Utf8ToUtf16(narrow).size(), 39u);
    EXPECT_TRUE(narrow.ends_with("  00:19")) << narrow;

    // A phase without figures takes the status text's place.
    ProgressFrame wait = Frame("Completing .....", 99.0f, 70'000);
    wait.phase = "waiting for the printer to confirm the file (up to 30 s)";
    EXPECT_EQ(BarLine(wait, true, 100),
              "[#######################.]  99%  waiting for the printer to confirm the file (up to "
              "30 s)  "
              "01:10");
    // A line names the status, the phase and the figures.
    EXPECT_EQ(
        StatusLine(frame, true),
        "[00:19]  25%  Downloading ... - sending 16.0 KiB of 64.0 KiB, 2.0 KiB/s, 00:24 left");
    EXPECT_EQ(
        StatusLine(wait, false),
        "[01:10]  Completing ..... - waiting for the printer to confirm the file (up to 30 s)");
}

}  // namespace
}  // namespace carrow_cli
