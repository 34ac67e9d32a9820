// The worker threads of a download or settings operation, with a scripted
// Carrow and an observer that records what the dialog would be asked to do.
#include "operation_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "carrow_status_texts.h"
#include "fake_carrow.h"
#include "qtl/text.h"
#include "test_support.h"

namespace qtlloader {
namespace {

using testing::TempDir;

// Turns each request to the dialog into a line of text, so that a test can compare whole
// sequences. The requests arrive on the runner's threads while the test reads on its own, so the
// lists are guarded by one mutex and handed out as copies. Bar positions and steps go into lists
// of their own: how many arrive depends on timing, and they would make the event sequence
// unpredictable.
class RecordingObserver : public OperationObserver {
  public:
    // The shared text is read at the moment of the request, so the event keeps what the dialog
    // would have shown then, even if the text changes right after.
    void ShowStatusNow() override { Add("status " + Status()); }
    void ReferenceFileFound(const std::u16string& path) override {
        Add("reference " + qtl::Utf16ToUtf8(path));
    }
    void ClearVersionFields() override { Add("clear"); }
    void ApplyIdentifiers(const std::string& identifiers) override { Add("apply " + identifiers); }
    void PostRefreshFields() override { Add("refresh"); }
    void ShowMessage(const std::string& text, const std::string& title) override {
        Add("message " + title + ": " + text);
    }
    // Positions wake no waiting test, so a test that waits for one has to poll Positions().
    void SetProgressPosition(int position) override {
        std::lock_guard lock(mutex_);
        positions_.push_back(position);
    }
    void ShowStep(const qtlops::ProgressEvent& event) override {
        {
            std::lock_guard lock(mutex_);
            steps_.push_back(event);
        }
        changed_.notify_all();
    }
    std::vector<qtlops::ProgressEvent> Steps() {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    // Waits until a step that `matches` has been told.
    bool WaitForStep(const std::function<bool(const qtlops::ProgressEvent&)>& matches) {
        std::unique_lock lock(mutex_);
        // Steps told before the wait began count too, so there is no race with a fast operation.
        // The result is false after ten seconds. The condition runs with the mutex held, so
        // `matches` must not call back into this observer.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::any_of(steps_.begin(), steps_.end(), matches);
        });
    }
    // The outcome is stored before the "ended" event is added, so a test that has waited for that
    // event can read Outcome() at once.
    void OperationEnded(const OperationOutcome& outcome) override {
        {
            std::lock_guard lock(mutex_);
            outcome_ = outcome;
        }
        Add("ended " + ResultLine(outcome));
    }
    OperationOutcome Outcome() {
        std::lock_guard lock(mutex_);
        return outcome_;
    }

    static std::string Status() { return qtl::Utf16ToUtf8(qtl::U16View(m_sStaticSTS.load())); }

    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<int> Positions() {
        std::lock_guard lock(mutex_);
        return positions_;
    }
    // Waits until an event with this beginning has been recorded.
    bool WaitForEvent(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        // The whole record is searched, not just new entries. A second wait for the same beginning
        // returns at once if the first event matched, so waiting for a second operation needs
        // another sign or another observer.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const std::string& event : events_) {
                if (event.rfind(prefix, 0) == 0) {
                    return true;
                }
            }
            return false;
        });
    }

  private:
    void Add(std::string event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<int> positions_;
    std::vector<qtlops::ProgressEvent> steps_;
    OperationOutcome outcome_;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    // With the start fixed at 0, rfind() tries that one position and does not search the rest of
    // the text.
    return text.rfind(prefix, 0) == 0;
}

class OperationRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_carrow::Reset(); }
    // Runs after the objects of the test body are gone. A test whose runner would still wait for a
    // held call therefore has to release the call itself before the runner is destroyed.
    void TearDown() override { fake_carrow::Release(); }

    // The file of a download is a real one: files that cannot be read are
    // refused before the printer is touched.
    std::u16string KitFile() const {
        return qtl::Utf8ToUtf16((dir.path() / "QLD7300.FRM").string());
    }
    OperationRequest DownloadRequest() const {
        // The file is written anew with each request. A test that wants other content must write
        // it after calling this function.
        dir.Write("QLD7300.FRM", "loader data");
        OperationRequest request;
        request.type = DL_FRM;
        request.printer = u"Talvik A";
        request.filePath = KitFile();
        // This folder appears in the expected result line and error message.
        request.logFolder = "/logs";
        return request;
    }

    // As a member the observer outlives a runner created in the test body, whose threads call it
    // until they end.
    RecordingObserver observer;
    TempDir dir;
};

// Fractions are cut and not rounded (37.8 gives 37), values beyond the ends stop at 0 and 100, and
// NaN counts as 0. NaN and the infinities have to be caught before the conversion, because turning
// them into an int is undefined in C++.
TEST(ProgressPosition, ClampsToTheBarsRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, int>> cases = {
        {0.0f, 0},    {0.9f, 0},  {37.8f, 37}, {100.0f, 100}, {100.4f, 100},
        {250.f, 100}, {-5.0f, 0}, {nan, 0},    {inf, 100},    {-inf, 0}};
    for (const auto& [progress, position] : cases) {
        EXPECT_EQ(ProgressPosition(progress), position) << progress;
    }
}

TEST_F(OperationRunnerTest, DownloadRunsItsStepsInOrder) {
    static const char16_t kDownloading[] = u"Downloading ...";
    fake_carrow::SetScript({.result = 0,
                            .identifiers = "$MOD$ 1 QLD7300.FRM",
                            .steps = {{kDownloading, 50.0f, 20}, {nullptr, 100.0f, 20}}});
    {
        // The inner block ends the runner, and with it its threads, before the checks below. The
        // last bar position and the final status text are settled only then.
        OperationRunner runner(observer);
        runner.Start(DownloadRequest());
        EXPECT_TRUE(runner.Busy());
        ASSERT_TRUE(observer.WaitForEvent("ended"));
        // The end is told when the runner is already free, so whoever receives it can start
        // another operation.
        EXPECT_FALSE(runner.Busy());
    }
    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, fake_carrow::Operation::Download);
    EXPECT_EQ(calls[0].printer, u"Talvik A");
    EXPECT_EQ(testing::CheckedCopyMismatch(calls[0].file, calls[0].fileBytes, KitFile()), "");
    EXPECT_EQ(calls[0].type, DL_FRM);
    // The fake notes this before its first step, so the text was set by the runner ahead of the
    // call.
    EXPECT_EQ(calls[0].statusAtEntry, u"Switch to loader mode ");

    std::vector<std::string> events = observer.Events();
    // Four events in a fixed order and the end. The result line holds the time taken, which
    // varies, so it is checked by its beginning and its end and removed before the rest is
    // compared as a whole.
    ASSERT_EQ(events.size(), 5u);
    // The result line stays after the end: what, how it went, and the log.
    EXPECT_TRUE(StartsWith(events.back(), "ended Download of QLD7300.FRM: changed in "))
        << events.back();
    EXPECT_TRUE(events.back().ends_with(" s. Log: /logs/Carrow.log")) << events.back();
    events.pop_back();
    EXPECT_EQ(events,
              (std::vector<std::string>{"status Download completed, exit loader mode,...pls wait..",
                                        "clear", "apply $MOD$ 1 QLD7300.FRM", "refresh"}));
    EXPECT_EQ(RecordingObserver::Status(), "Ready ");
    // The bar rose with the transfer and went back to 0 at the end.
    const std::vector<int> positions = observer.Positions();
    // Which positions are seen in between depends on when the bar is updated, so only the full bar
    // and the final 0 are required.
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions.back(), 0);
    EXPECT_NE(std::find(positions.begin(), positions.end(), 100), positions.end());
    EXPECT_EQ(nDownloadProgress.load(), 0.0f);
}

// The steps the operation layer makes of the library's status and progress
// reach the dialog as they change, in their order; the pages' figures are
// the bytes of the file. The call is held while the pages are half sent, so
// that the step is there to be seen however busy the machine is.
TEST_F(OperationRunnerTest, DownloadTellsTheLayersStepsAsTheyChange) {
    static const char16_t kReading[] = u"Reading binary file ... ";
    static const char16_t kDownloading[] = u"Downloading ...";
    fake_carrow::SetScript({.result = 0,
                            .identifiers = "$MOD$ 1 QLD7300.FRM",
                            .steps = {{kReading, 0.0f, 20}, {kDownloading, 50.0f, 0}},
                            .hold = true});
    OperationRequest request = DownloadRequest();
    // Replaces the short file that DownloadRequest() has just written, so it must come after it.
    // With 2048 bytes the scripted 50 percent makes exactly 1024 bytes sent.
    dir.Write("QLD7300.FRM", std::string(2048, 'L'));
    const auto halfSent = [](const qtlops::ProgressEvent& event) {
        return event.step == qtlops::ProgressStep::SendingPages && event.bytesSent == 1024;
    };
    {
        OperationRunner runner(observer);
        runner.Start(request);
        // The release must come after this wait: a call let go earlier could pass the half-way
        // step before anyone saw it.
        ASSERT_TRUE(observer.WaitForStep(halfSent));
        fake_carrow::Release();
        ASSERT_TRUE(observer.WaitForEvent("ended"));
    }
    const std::vector<qtlops::ProgressEvent> steps = observer.Steps();
    const auto half = std::find_if(steps.begin(), steps.end(), halfSent);
    ASSERT_NE(half, steps.end());
    EXPECT_EQ(half->bytesTotal, 2048u);
    // Each step is told once, and none comes back after a later one.
    for (std::size_t i = 1; i < steps.size(); ++i) {
        // The same step may follow itself with a new byte count or a new wait, as the pages do;
        // only an exact repeat of the neighbour is an error.
        EXPECT_FALSE(steps[i].step == steps[i - 1].step &&
                     steps[i].bytesSent == steps[i - 1].bytesSent &&
                     steps[i].mostSeconds == steps[i - 1].mostSeconds)
            << "step " << i << " told twice";
        if (steps[i].step != qtlops::ProgressStep::None &&
            steps[i - 1].step != qtlops::ProgressStep::None) {
            // The order of the enum's values is taken as the order of the steps, so moving a value
            // in ProgressStep changes what this check demands. None stands outside that order and
            // is skipped.
            EXPECT_GE(static_cast<int>(steps[i].step), static_cast<int>(steps[i - 1].step)) << i;
        }
    }
}

// The printer's port decides the wait that the load-mode step names: over
// USB the printer leaves the bus and comes back before it answers. The call
// is held at that step, so that it is seen however busy the machine is.
TEST_F(OperationRunnerTest, TheLoadModeStepNamesTheWaitOfThePrintersPort) {
    const auto entering = [](const qtlops::ProgressEvent& event) {
        return event.step == qtlops::ProgressStep::EnteringLoadMode;
    };
    std::map<bool, int> seconds;
    for (const bool usb : {false, true}) {
        // SetUp ran only once for both passes. Without this reset the release of the first pass
        // would still be in force, and the second call would not be held at its step.
        fake_carrow::Reset();
        fake_carrow::SetScript({.result = 0,
                                .identifiers = "$MOD$ 1 QLD7300.FRM",
                                .steps = {{carrow::kStatusSwitchToLoader, 0.0f, 0}},
                                .hold = true});
        // A new observer for each pass, because the steps of the first would satisfy the wait of
        // the second at once.
        RecordingObserver watcher;
        OperationRequest request = DownloadRequest();
        request.usbPort = usb;
        {
            OperationRunner runner(watcher);
            runner.Start(request);
            ASSERT_TRUE(watcher.WaitForStep(entering));
            fake_carrow::Release();
            ASSERT_TRUE(watcher.WaitForEvent("ended"));
        }
        const std::vector<qtlops::ProgressEvent> steps = watcher.Steps();
        // The wait above has proved that the step is in the list, so the search result can be used
        // without a check for the end.
        seconds[usb] = std::find_if(steps.begin(), steps.end(), entering)->mostSeconds;
    }
    for (const bool usb : {false, true}) {
        // The expected wait is worked out by the operation layer for the same input, so no number
        // of seconds is fixed here. The 11 is the length of "loader data", the content of the test
        // file.
        EXPECT_EQ(seconds[usb], qtlops::DownloadProgress(11, DL_FRM, usb)
                                    .Observe(carrow::kStatusSwitchToLoader, 0.0f)
                                    .mostSeconds)
            << usb;
    }
    // Needed besides the comparison above, which would also hold if both ports had the same wait.
    EXPECT_GT(seconds[true], seconds[false]);
}

TEST_F(OperationRunnerTest, FailedDownloadWaitsForItsMessageBeforeReady) {
    // Without identifiers the fake leaves the buffer untouched, so the empty text applied later
    // shows how the runner prepared it.
    fake_carrow::SetScript({.result = LDR_WRITE_FAILED, .identifiers = std::nullopt, .steps = {}});
    OperationRunner runner(observer);
    runner.Start(DownloadRequest());
    ASSERT_TRUE(observer.WaitForEvent("message"));
    // The short wording, then what the result means and what to do.
    const std::string message = observer.Events().back();
    EXPECT_TRUE(StartsWith(message,
                           "message Download Error: Download unsuccessful\n\nResult 0x20000103 "
                           "LDR_WRITE_FAILED: writing file data to the printer failed.\nWhat to "
                           "do: switch the printer off and on"))
        << message;
    EXPECT_TRUE(message.ends_with("Carrow.log in /logs has the details.")) << message;
    // Never the completion text, not even for a moment.
    EXPECT_EQ(observer.Events()[0], "status Download unsuccessful, pls wait..");
    // The buffer was zeroed: the split gets an empty text.
    EXPECT_EQ(observer.Events()[2], "apply ");
    // Gives a runner that does not wait for the message time to set "Ready " and so fail the next
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(RecordingObserver::Status(), "Ready ");
    runner.MessageClosed();
    // Finish() waits for the remaining work, so the status and the last event can be read without
    // another wait.
    runner.Finish();
    EXPECT_EQ(RecordingObserver::Status(), "Ready ");
    EXPECT_TRUE(StartsWith(observer.Events().back(),
                           "ended Download of QLD7300.FRM: failed (result 0x20000103) after "))
        << observer.Events().back();
}

TEST_F(OperationRunnerTest, BarStaysFullFromTheLastPageUntilTheOperationEnds) {
    static const char16_t kCompleting[] = u"Completing .....";
    // The library's count passes 100 after the last page while the printer
    // still completes the download.
    fake_carrow::SetScript({.result = 0,
                            .identifiers = "$MOD$ 1 QLD7300.FRM",
                            .steps = {{nullptr, 60.0f, 10}, {kCompleting, 100.8f, 10}},
                            .hold = true});
    OperationRunner runner(observer);
    runner.Start(DownloadRequest());
    // Polled, because the observer does not signal new positions. The scripted 100.8 arrives as
    // 100 through the clamping of ProgressPosition().
    ASSERT_TRUE(testing::WaitFor([&] {
        const std::vector<int> positions = observer.Positions();
        return !positions.empty() && positions.back() == 100;
    }));
    // Well past the bar thread's reset delay: the bar is still full.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(observer.Positions().back(), 100);
    EXPECT_TRUE(runner.Busy());
    // The held call has to be let go before the waits below, since the operation cannot end
    // without it.
    fake_carrow::Release();
    ASSERT_TRUE(observer.WaitForEvent("ended"));
    runner.Finish();
    EXPECT_EQ(observer.Positions().back(), 0);
}

TEST_F(OperationRunnerTest, SettingsReadSendsTheHeaderAndTheReferenceBesideTheFile) {
    // The request does not name the reference file; the runner has to find it in the base folder.
    dir.Write("printer.ref");
    OperationRequest request;
    request.type = DL_INI;
    request.printer = u"Talvik B";
    // Only the output path is set and the path to send stays empty, which makes this a read. The
    // call accordingly carries an empty file name.
    request.iniOutPath = qtl::Utf8ToUtf16((dir.path() / "new.ini").string());
    request.basePath = qtl::Utf8ToUtf16(dir.path().string());
    request.hasLoaderVersion = true;
    request.modules.modRevision = "150312 1130";
    // The leading blanks are deliberate: the expected header below has them too, so the names must
    // be passed on unchanged.
    ModuleFileOf(request.modules, DL_MOD) = " QFW7300.MOD";
    ModuleFileOf(request.modules, DL_FNT) = " F.FNT";
    ModuleFileOf(request.modules, DL_FRM) = " L.FRM";
    ModuleFileOf(request.modules, DL_TBF) = " T.TBF";
    ModuleFileOf(request.modules, DL_PGA) = " P.PGA";
    ModuleFileOf(request.modules, DL_MSR) = " M.MSR";
    {
        OperationRunner runner(observer);
        runner.Start(request);
        // "refresh" is not the last event. The result line follows it, and leaving the block lets
        // it arrive before the three events are counted.
        ASSERT_TRUE(observer.WaitForEvent("refresh"));
    }
    const std::string reference = (dir.path() / "printer.ref").string();
    std::vector<std::string> events = observer.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(StartsWith(events.back(), "ended Settings read into new.ini: completed in "))
        << events.back();
    events.pop_back();
    EXPECT_EQ(events, (std::vector<std::string>{"reference " + reference, "refresh"}));
    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    ASSERT_EQ(calls.size(), 1u);
    const fake_carrow::Call& call = calls[0];
    EXPECT_EQ(call.operation, fake_carrow::Operation::Settings);
    EXPECT_EQ(call.printer, u"Talvik B");
    EXPECT_EQ(call.file, u"");
    EXPECT_EQ(qtl::Utf16ToUtf8(call.reference), reference);
    EXPECT_EQ(call.settingsToCreate, request.iniOutPath);
    EXPECT_EQ(call.type, DL_INI);
    // No status text of its own for a settings operation.
    EXPECT_EQ(call.statusAtEntry, u"");
    // Compared by position. The second text is not set in the request and is supplied on the way
    // to the call, and the ninth field has to arrive as null.
    const std::array<std::optional<std::string>, 9> header = {
        "150312 1130", "Quintal 7300", " QFW7300.MOD", " F.FNT",    " L.FRM",
        " T.TBF",      " P.PGA",       " M.MSR",       std::nullopt};
    EXPECT_EQ(call.header, header);
    EXPECT_EQ(RecordingObserver::Status(), "Ready ");
}

TEST_F(OperationRunnerTest, SettingsWriteSendsAnEmptyHeader) {
    dir.Write("printer.ref");
    OperationRequest request;
    request.type = DL_INI;
    // The opposite of the read above: a file to send is named and no output path is set.
    request.filePath = qtl::Utf8ToUtf16(dir.Write("old.ini").string());
    request.basePath = qtl::Utf8ToUtf16(dir.path().string());
    {
        OperationRunner runner(observer);
        runner.Start(request);
        ASSERT_TRUE(observer.WaitForEvent("refresh"));
    }
    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, request.filePath);
    // Null fields are expected, not empty texts; the fake keeps the two apart.
    for (const std::optional<std::string>& field : calls[0].header) {
        EXPECT_EQ(field, std::nullopt);
    }
}

struct RefusedSettingsCase {
    const char* name;
    bool withReference;
    std::string message;
    friend void PrintTo(const RefusedSettingsCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedSettings : public OperationRunnerTest,
                        public ::testing::WithParamInterface<RefusedSettingsCase> {};

TEST_P(RefusedSettings, TellsWhyAndCallsNothing) {
    // Neither case has a loader version. Without the reference file both conditions fail and the
    // missing file is the one reported, so this also fixes the order of the two checks; with the
    // file in place only the missing version is left.
    if (GetParam().withReference) {
        dir.Write("printer.ref");
    }
    OperationRequest request;
    request.type = DL_INI;
    request.iniOutPath = u"/tmp/never.ini";
    request.basePath = qtl::Utf8ToUtf16(dir.path().string());
    request.hasLoaderVersion = false;  // no version query yet
    OperationRunner runner(observer);
    runner.Start(request);
    ASSERT_TRUE(observer.WaitForEvent("message"));
    EXPECT_EQ(observer.Events().back(), "message Error: " + GetParam().message);
    EXPECT_FALSE(observer.Outcome().result.has_value());
    // Busy until the message box is closed.
    EXPECT_TRUE(runner.Busy());
    // Nobody closes a message box in this test, so it has to say so itself; Finish() would
    // otherwise wait for it.
    runner.MessageClosed();
    runner.Finish();
    EXPECT_FALSE(runner.Busy());
    EXPECT_TRUE(fake_carrow::Calls().empty());
    // Finish() has returned, so the list is complete and a late "refresh" cannot be missed.
    for (const std::string& event : observer.Events()) {
        EXPECT_NE(event, "refresh");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSettings,
                         ::testing::Values(RefusedSettingsCase{"NoReferenceFile", false,
                                                               "No Refrence [.ref] file found"},
                                           RefusedSettingsCase{
                                               "ReadBeforeAnyVersionQuery", true,
                                               "Get Version first before generating ini file"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationRunnerTest, NewOperationNeverOverlapsTheClosingWaitsOfTheLast) {
    fake_carrow::SetScript({.result = 0, .identifiers = "$MOD$ 1 FIRST.FRM", .steps = {}});
    // Declared before `release` and therefore destroyed after it. If an assertion leaves the test
    // early, the held call is let go first and the runner can then end its threads.
    OperationRunner runner(observer);
    // Lets a held call return before the runner waits for its threads.
    const std::unique_ptr<void, void (*)(void*)> release(this,
                                                         [](void*) { fake_carrow::Release(); });
    runner.Start(DownloadRequest());
    ASSERT_TRUE(observer.WaitForEvent("clear"));  // busy is over, closing waits begin
    // The first call copied its script when it began, so the hold applies to the second call
    // alone.
    fake_carrow::SetScript(
        {.result = 0, .identifiers = "$MOD$ 2 SECOND.FRM", .steps = {}, .hold = true});
    // Start() has to wait for the first operation to finish, which is why the events are read on
    // return with no further wait.
    runner.Start(DownloadRequest());
    // The first operation finished all its steps before the second began.
    const std::vector<std::string> before = observer.Events();
    ASSERT_GE(before.size(), 4u);
    EXPECT_EQ(before[2], "apply $MOD$ 1 FIRST.FRM");
    EXPECT_EQ(before[3], "refresh");
    ASSERT_TRUE(testing::WaitFor([] { return fake_carrow::CallsStarted() == 2; }));
    // Give a stray closing wait of the first operation time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The second call is held and so can add nothing yet; a new event here could come only from
    // the first operation.
    EXPECT_EQ(observer.Events(), before);
    EXPECT_TRUE(runner.Busy());
}

}  // namespace
}  // namespace qtlloader
