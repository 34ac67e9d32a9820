#include "progress_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "carrow_status_texts.h"
#include "qtl/text.h"

namespace qtlops {
namespace {

TEST(DownloadProgress, BytesSentFollowTheLibrarysStepPerPage) {
    struct Case {
        std::uint64_t size;
        float progress;
        std::uint64_t sent;
    };
    const Case cases[] = {
        {65536, 0.0f, 0},       {65536, 100.0f / 512, 128}, {65536, 50.0f, 32768},
        {65536, 100.0f, 65536}, {65536, 250.0f, 65536},     {1000, 100.0f / 7, 128},
        {1000, 100.0f, 896},    {1000, 800.0f / 7, 1000},   {100, 100.0f, 100},
        {65536, -3.0f, 0},      {65536, std::nanf(""), 0},  {0, 100.0f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadProgress(c.size, DL_MOD, false).BytesSent(c.progress), c.sent)
            << c.size << " bytes at " << c.progress << "%";
    }
}

// What the library publishes during a download of 1000 bytes (7 full pages
// and one of 104 bytes), in its order, and the steps the layer makes of it.
TEST(DownloadProgress, TheStepsOfADownloadInTheirOrder) {
    struct Sample {
        const char16_t* status;
        float progress;
    };
    const float page = 100.0f / 7;
    const std::vector<Sample> samples = {
        {u"Opening printer port ....  pls wait ..", 0},
        {carrow::kStatusSwitchToLoader, 0},
        {carrow::kStatusReadingFile, 0},
        {carrow::kStatusDownloading, 0},
        {carrow::kStatusDownloading, page},
        {carrow::kStatusDownloading, 4 * page},
        {carrow::kStatusDownloading, 8 * page},
        {carrow::kStatusCompleting, 8 * page},
        {carrow::kStatusCompleting, 100},
        {carrow::kStatusDownloadCompleted, 100},
        {carrow::kStatusExitLoader, 100},
    };
    struct Expected {
        ProgressStep step;
        int mostSeconds;
        std::uint64_t sent;
    };
    // Over a serial line: the line follows the load-mode speed (2 s), the
    // acknowledgement is looked for after 2 s and waited for 20 s; the
    // readiness after 2 s for 10 s, with 2 s after the first page; the
    // store takes 8 s before the identifiers are waited for 20 s.
    const std::vector<Expected> expected = {
        {ProgressStep::None, 0, 0},
        {ProgressStep::EnteringLoadMode, 24, 0},
        {ProgressStep::Announcing, 0, 0},
        {ProgressStep::AwaitingReady, 14, 0},
        {ProgressStep::SendingPages, 0, 128},
        {ProgressStep::SendingPages, 0, 512},
        {ProgressStep::SendingPages, 0, 1000},
        {ProgressStep::Storing, 28, 0},
        {ProgressStep::Storing, 28, 0},
        {ProgressStep::None, 0, 0},
        {ProgressStep::LeavingLoadMode, 22, 0},
    };
    const DownloadProgress progress(1000, DL_MOD, false);
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ProgressEvent event = progress.Observe(samples[i].status, samples[i].progress);
        EXPECT_EQ(event.step, expected[i].step) << i;
        EXPECT_EQ(event.mostSeconds, expected[i].mostSeconds) << i;
        EXPECT_EQ(event.bytesSent, expected[i].sent) << i;
        if (event.step == ProgressStep::SendingPages) {
            EXPECT_EQ(event.bytesTotal, 1000u) << i;
        }
    }
}

TEST(DownloadProgress, TheBoundsFollowThePortAndTheType) {
    struct Case {
        DLFileType type;
        bool usb;
        const char16_t* status;
        int mostSeconds;
    };
    const Case cases[] = {
        // Over USB the printer leaves the bus (3.5 s) and is connected anew (3 s).
        {DL_MOD, true, carrow::kStatusSwitchToLoader, 29},
        // ... and once it has gone, the new connection and the acknowledgement.
        {DL_MOD, true, carrow::kStatusAwaitingUsbRestart, 25},
        {DL_FRM, false, carrow::kStatusCompleting, 30},  // the loader is stored longest
        {DL_FRM, true, carrow::kStatusCompleting, 25},
        {DL_MOD, true, carrow::kStatusCompleting, 22},
        // The status text may come without its trailing blanks.
        {DL_MOD, false, u"Reading binary file ...", 0},
    };
    for (const Case& c : cases) {
        const ProgressEvent event = DownloadProgress(4096, c.type, c.usb).Observe(c.status, 0);
        EXPECT_NE(event.step, ProgressStep::None);
        EXPECT_EQ(event.mostSeconds, c.mostSeconds);
    }
    EXPECT_EQ(SettlingEvent(10000).step, ProgressStep::Settling);
    EXPECT_EQ(SettlingEvent(10000).mostSeconds, 10);
}

TEST(ProgressStatus, TheEndOfAnOperationIsToldFromTheLastStatus) {
    struct Case {
        std::u16string status;
        bool ended;
        bool downloaded;
    };
    const Case cases[] = {
        {u"Download completed", true, true},
        {u"Download completed, exit loader mode,...pls wait..", true, true},
        {u"Exit loader mode", true, false},
        {u"Get Version successful !!! Exit loader mode,.. pls wait..", true, false},
        {u"Switch to loader mode", false, false},
        {u"Downloading ...", false, false},
        {u"Download unsuccessful, pls wait..", false, false},
        {u"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowsOperationEnded(c.status), c.ended) << qtl::Utf16ToUtf8(c.status);
        EXPECT_EQ(ShowsDownloadCompleted(c.status), c.downloaded) << qtl::Utf16ToUtf8(c.status);
    }
    EXPECT_TRUE(IsStatus(u"Reading binary file ...", carrow::kStatusReadingFile));
    EXPECT_FALSE(IsStatus(u"Reading binary file", carrow::kStatusReadingFile));
}

// How both front ends word a step: each waiting step with its bound, the
// pages with their figures, and nothing for the steps the front ends tell
// in their own texts.
TEST(DescribeStep, WordsEachStepWithItsBoundOrFigures) {
    struct Case {
        ProgressEvent event;
        const char* step;
        const char* figures;
    };
    const Case cases[] = {
        {{ProgressStep::EnteringLoadMode, 24, 0, 0},
         "switching the printer to its load mode (up to 24 s)",
         ""},
        {{ProgressStep::Announcing, 0, 0, 0}, "announcing the file to the printer", ""},
        {{ProgressStep::AwaitingReady, 14, 0, 2048},
         "waiting for the printer to be ready for the file (up to 14 s)",
         ""},
        {{ProgressStep::SendingPages, 0, 1024, 2048}, "sending the file", "1.0 KiB of 2.0 KiB"},
        {{ProgressStep::SendingPages, 0, 896, 1000}, "sending the file", "896 B of 1000 B"},
        {{ProgressStep::SendingPages, 0, 3u << 20, 4u << 20},
         "sending the file",
         "3.00 MiB of 4.00 MiB"},
        {{ProgressStep::Storing, 28, 0, 0},
         "waiting for the printer to confirm the file (up to 28 s)",
         ""},
        {{ProgressStep::LeavingLoadMode, 6, 0, 0},
         "waiting for the printer to leave its load mode (up to 6 s)",
         ""},
        {{ProgressStep::Settling, 10, 0, 0}, "", ""},
        {{ProgressStep::None, 0, 0, 0}, "", ""},
    };
    for (const Case& c : cases) {
        const StepWording wording = DescribeStep(c.event);
        EXPECT_EQ(wording.step, c.step) << static_cast<int>(c.event.step);
        EXPECT_EQ(wording.figures, c.figures) << static_cast<int>(c.event.step);
    }
}

// The rate starts at the first sample of the pages; too soon after it, or
// with nothing sent since, there is none.
TEST(PageRate, MeasuresFromTheFirstSampleOfThePages) {
    const auto pages = [](std::uint64_t sent) {
        ProgressEvent event;
        event.step = ProgressStep::SendingPages;
        event.bytesSent = sent;
        event.bytesTotal = 64 * 1024;
        return event;
    };
    PageRate rate;
    EXPECT_FALSE(rate.Sample(pages(8 * 1024), 1000));
    EXPECT_FALSE(rate.Sample(pages(9 * 1024), 1000 + PageRate::kMeasuredAfterMs - 1));
    EXPECT_FALSE(rate.Sample(pages(8 * 1024), 3000));
    // 8 KiB more in 4 s: 2 KiB/s, and 48 KiB left take 24 s.
    const auto later = rate.Sample(pages(16 * 1024), 5000);
    ASSERT_TRUE(later);
    EXPECT_DOUBLE_EQ(later->bytesPerSecond, 2048.0);
    EXPECT_DOUBLE_EQ(later->leftMs, 24000.0);
    // Every page sent: nothing left.
    EXPECT_DOUBLE_EQ(rate.Sample(pages(64 * 1024), 9000)->leftMs, 0.0);
}

TEST(DescribeStep, BytesReadInTheirUnit) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 B"},        {-1, "0 B"},         {1023, "1023 B"},
        {1024, "1.0 KiB"}, {65536, "64.0 KiB"}, {3 * 1024 * 1024 / 2, "1.50 MiB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FormatByteCount(bytes), text) << bytes;
    }
}

}  // namespace
}  // namespace qtlops
