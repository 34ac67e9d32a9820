// The dialog's operations beside a print server of the test's own: the queue
// on the printer's node is paused while the operation runs (the status line
// says so) and resumed afterwards; what a killed run left paused is resumed
// when the dialog starts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "control_ids.h"
#include "fake_carrow.h"
#include "node_queue_hold.h"
#include "operation_runner.h"
#include "qtl/testing/cups_scheduler.h"
#include "qtl/testing/other_user.h"
#include "qtl/text.h"
#include "test_support.h"

namespace qtlloader {
namespace {

using carrow_cli::testing::PrivateScheduler;
using qtl::cups::QueueState;

// Stands in for the dialog: it keeps the message texts and the end of the operation, and ignores
// the rest. The mutex is needed because the test polls these fields while the operation may still
// be reporting.
class Observer : public OperationObserver {
  public:
    void ShowStatusNow() override {}
    void ReferenceFileFound(const std::u16string&) override {}
    void ClearVersionFields() override {}
    void ApplyIdentifiers(const std::string&) override {}
    void PostRefreshFields() override {}
    // Returns at once without a box, so a test that expects a message has to call the runner's
    // MessageClosed() itself.
    void ShowMessage(const std::string& text, const std::string&) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(text);
    }
    void SetProgressPosition(int) override {}
    void OperationEnded(const OperationOutcome&) override {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    bool Ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    // Hands out a copy made under the lock, so the caller can read it while further messages
    // arrive.
    std::vector<std::string> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    bool ended_ = false;
    std::vector<std::string> messages_;
};

// Bounded waits, only reached when something is broken.
template <typename Condition>
bool WaitUntil(Condition condition) {
    // The steady clock keeps the 30 seconds true even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Each test gets a folder, a print server and a queue "office" whose device URI names the same
// node as the request. That shared path is what ties the queue to the operation.
class DialogPrintQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_carrow::Reset();
        node_ = dir_.Write("node", "").string();
        if (!scheduler_.Start((dir_.path() / "cups").string())) {
            // The skip leaves SetUp here, so the environment stays unchanged and the test body
            // does not run; TearDown still does.
            GTEST_SKIP() << "No print server for these tests: " << scheduler_.Error();
        }
        ASSERT_TRUE(scheduler_.AddQueue("office", "serial:" + node_ + "?baud=9600"));
        // The operation thread asks the private server; resume records stay
        // in the test's folder.
        ::setenv("CUPS_SERVER", scheduler_.Socket().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_.path() / "state").c_str(), 1);
    }
    void TearDown() override {
        fake_carrow::Release();
        ::unsetenv("CUPS_SERVER");
    }
    // A settings write: the reference file lies beside the settings file.
    OperationRequest SettingsWrite() const {
        OperationRequest request;
        request.type = DL_INI;
        request.printer = u"Talvik A";
        request.filePath = qtl::Utf8ToUtf16(dir_.Write("printer.ini", "[x]\n").string());
        request.basePath = qtl::Utf8ToUtf16(dir_.path().string());
        dir_.Write("QTL7300.ref", "x");
        request.deviceNode = node_;
        return request;
    }

    // The resume record that a run killed while it held `queue` leaves: its
    // process is gone.
    std::filesystem::path LeaveRecord(const std::string& queue) const {
        // The child exits at once and waitpid reaps it, so the number belonged to a real process
        // that is now gone. Without the wait a zombie would still occupy it.
        const pid_t gone = ::fork();
        if (gone == 0) {
            ::_exit(0);
        }
        ::waitpid(gone, nullptr, 0);
        const std::filesystem::path folder = dir_.path() / "state" / "qtl";
        std::filesystem::create_directories(folder);
        // Set explicitly so that the umask has no say. It also takes back the 0777 that a planted
        // case gives the folder, so the next record starts from a private one.
        std::filesystem::permissions(dir_.path() / "state", std::filesystem::perms::owner_all);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        // For process 4711 and queue "left" the name is cups-hold-4711-left.rec; the same number
        // and queue are repeated inside the record.
        const std::filesystem::path record =
            folder / ("cups-hold-" + std::to_string(gone) + "-" + queue + ".rec");
        // The temporary stream closes at the end of this statement, so the record is completely
        // written before its mode is set and a dialog reads it.
        std::ofstream(record) << "server=" << scheduler_.Socket() << "\npid=" << gone
                              << "\nstart=1\nqueue=" << queue << "\n";
        std::filesystem::permissions(
            record, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return record;
    }
    // A failed ASSERT leaves this helper but not the test that called it.
    void AddPausedQueue(const std::string& name, const std::string& reason) {
        ASSERT_TRUE(scheduler_.AddQueue(name, "serial:" + node_ + "?baud=9600"));
        ASSERT_TRUE(scheduler_.Pause(name, reason));
    }
    // A queue the server does not know counts as Idle, so Idle alone does not prove that the queue
    // exists.
    QueueState StateOf(const std::string& name) {
        const auto queue = scheduler_.Find(name);
        return queue ? queue->state : QueueState::Idle;
    }

    // Declared before the scheduler and so destroyed after it: the server's files lie in this
    // folder.
    testing::TempDir dir_;
    std::string node_;
    PrivateScheduler scheduler_;
    Observer observer_;
};

TEST_F(DialogPrintQueue, TheQueueIsHeldWhileTheSettingsAreSentAndTheStatusLineSaysSo) {
    // With hold set, the scripted call stays open until Release(), which gives the test time to
    // look at the paused queue.
    fake_carrow::SetScript({.result = 0, .identifiers = std::nullopt, .steps = {}, .hold = true});
    OperationRunner runner(observer_);
    runner.Start(SettingsWrite());
    // Once the call has started the pause must already be in place, so the queue is looked up
    // without a further wait.
    ASSERT_TRUE(WaitUntil([] { return fake_carrow::CallsStarted() == 1; }));
    const auto held = scheduler_.Find("office");
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->state, QueueState::Stopped);
    EXPECT_EQ(held->stateMessage, "QTL service operation");
    EXPECT_EQ(qtl::Utf16ToUtf8(qtlops::HeldQueueNote()), "  [print queue \"office\" held]");

    fake_carrow::Release();
    ASSERT_TRUE(WaitUntil([&] { return observer_.Ended(); }));
    // Read without polling: the queue has to be resumed before the runner reports the end.
    EXPECT_EQ(scheduler_.Find("office")->state, QueueState::Idle);
    EXPECT_EQ(qtlops::HeldQueueNote(), u"");
}

TEST_F(DialogPrintQueue, AQueueThatMayNotBePausedStopsTheOperationBeforeCarrow) {
    // SetUp has already added "office"; naming it again with "no-pause" is what makes the pause
    // fail in this test.
    ASSERT_TRUE(scheduler_.AddQueue("office", "serial:" + node_ + "?baud=9600", "no-pause"));
    OperationRunner runner(observer_);
    runner.Start(SettingsWrite());
    ASSERT_TRUE(WaitUntil([&] { return !observer_.Messages().empty(); }));
    // Plays the technician closing the box; this comes before the wait for the end.
    runner.MessageClosed();
    ASSERT_TRUE(WaitUntil([&] { return observer_.Ended(); }));
    // Counted after the operation has ended, so a late call would be noticed too.
    EXPECT_EQ(fake_carrow::CallsStarted(), 0);
    const std::string message = observer_.Messages().front();
    EXPECT_NE(message.find("You may not pause the print queue \"office\""), std::string::npos)
        << message;
}

// A killed run's queue is resumed before the technician starts anything and
// the result line names it; a queue named in a record but paused by hand
// since keeps its pause. Nothing left: nothing is said, and no message box.
TEST_F(DialogPrintQueue, TheDialogResumesAtStartWhatAKilledRunLeftPaused) {
    // The two queues differ in the reason of their pause: this one carries the text an operation
    // sets, the other a text of its own.
    AddPausedQueue("left", "QTL service operation");
    AddPausedQueue("byhand", "Out of paper");
    const std::filesystem::path left = LeaveRecord("left");
    const std::filesystem::path byHand = LeaveRecord("byhand");
    {
        testing::DialogHarness harness;
        CQTLLoaderDlg& dialog = harness.Open();
        // No wait here: the resume has to be finished when Open() returns.
        EXPECT_EQ(StateOf("left"), QueueState::Idle);
        EXPECT_EQ(StateOf("byhand"), QueueState::Stopped);
        EXPECT_EQ(scheduler_.Find("byhand")->stateMessage, "Out of paper");
        EXPECT_EQ(testing::LabelText(&dialog, IDC_RESULT),
                  "Resumed the print queue(s) \"left\", which an earlier operation had paused "
                  "and could not resume.");
        EXPECT_TRUE(harness.messages.shown.empty());
        EXPECT_FALSE(std::filesystem::exists(left));
        // The record goes even though its queue stays paused, so the second start below finds
        // nothing to report.
        EXPECT_FALSE(std::filesystem::exists(byHand));
    }
    testing::DialogHarness again;
    EXPECT_EQ(testing::LabelText(&again.Open(), IDC_RESULT), "");
    EXPECT_TRUE(again.messages.shown.empty());
}

// A record that another user may have put in the state folder is not this
// user's run's: the queue it names, paused for an operation, stays paused.
TEST_F(DialogPrintQueue, ARecordAnotherUserMayHavePlantedResumesNothing) {
    // Paused with the operation's own text, so the reason of the pause cannot be what keeps the
    // queue stopped; that leaves the record's origin.
    AddPausedQueue("planted", "QTL service operation");
    const std::filesystem::path folder = dir_.path() / "state" / "qtl";
    const struct {
        const char* name;
        bool needsOtherUser;
        std::function<bool(const std::filesystem::path& record)> plant;
    } cases[] = {
        {"a record of another user's", true,
         [](const std::filesystem::path& record) {
             // Giving a file to another user takes privileges, hence the needsOtherUser mark on
             // this case.
             return ::chown(record.c_str(), qtl::testing::kIntruderUid,
                            qtl::testing::kIntruderUid) == 0;
         }},
        {"a state folder that others may write", false,
         [&folder](const std::filesystem::path&) { return ::chmod(folder.c_str(), 0777) == 0; }},
    };
    for (const auto& c : cases) {
        // A non-empty text means there is no other user to play with. Only this case is passed
        // over, so the folder case still runs.
        if (c.needsOtherUser && !qtl::testing::OtherUserUnavailable().empty()) {
            continue;
        }
        const std::filesystem::path record = LeaveRecord("planted");
        ASSERT_TRUE(c.plant(record)) << c.name;
        testing::DialogHarness harness;
        EXPECT_EQ(testing::LabelText(&harness.Open(), IDC_RESULT), "") << c.name;
        EXPECT_EQ(StateOf("planted"), QueueState::Stopped) << c.name;
        // A refused record is left where it is, unlike the record of the queue paused by hand in
        // the test above.
        EXPECT_TRUE(std::filesystem::exists(record)) << c.name;
        // Cleared here so that the next case meets its own record alone.
        std::filesystem::remove(record);
    }
}

}  // namespace
}  // namespace qtlloader
