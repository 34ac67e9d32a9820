// The dialog's operations beside a print server of the test's own: the queue
// on the printer's node is paused while the operation runs (the status line
// says so) and resumed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "fake_carrow.h"
#include "node_queue_hold.h"
#include "operation_runner.h"
#include "qtl/testing/cups_scheduler.h"
#include "qtl/text.h"
#include "test_support.h"

namespace qtlloader {
namespace {

using carrow_cli::testing::PrivateScheduler;
using qtl::cups::QueueState;

class Observer : public OperationObserver {
  public:
    void ShowStatusNow() override {}
    void ReferenceFileFound(const std::u16string&) override {}
    void ClearVersionFields() override {}
    void ApplyIdentifiers(const std::string&) override {}
    void PostRefreshFields() override {}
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class DialogPrintQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_carrow::Reset();
        node_ = dir_.Write("node", "").string();
        if (!scheduler_.Start((dir_.path() / "cups").string())) {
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

    testing::TempDir dir_;
    std::string node_;
    PrivateScheduler scheduler_;
    Observer observer_;
};

TEST_F(DialogPrintQueue, TheQueueIsHeldWhileTheSettingsAreSentAndTheStatusLineSaysSo) {
    fake_carrow::SetScript({.result = 0, .identifiers = std::nullopt, .steps = {}, .hold = true});
    OperationRunner runner(observer_);
    runner.Start(SettingsWrite());
    ASSERT_TRUE(WaitUntil([] { return fake_carrow::CallsStarted() == 1; }));
    const auto held = scheduler_.Find("office");
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->state, QueueState::Stopped);
    EXPECT_EQ(held->stateMessage, "QTL service operation");
    EXPECT_EQ(qtl::Utf16ToUtf8(qtlops::HeldQueueNote()), "  [print queue \"office\" held]");

    fake_carrow::Release();
    ASSERT_TRUE(WaitUntil([&] { return observer_.Ended(); }));
    EXPECT_EQ(scheduler_.Find("office")->state, QueueState::Idle);
    EXPECT_EQ(qtlops::HeldQueueNote(), u"");
}

TEST_F(DialogPrintQueue, AQueueThatMayNotBePausedStopsTheOperationBeforeCarrow) {
    ASSERT_TRUE(scheduler_.AddQueue("office", "serial:" + node_ + "?baud=9600", "no-pause"));
    OperationRunner runner(observer_);
    runner.Start(SettingsWrite());
    ASSERT_TRUE(WaitUntil([&] { return !observer_.Messages().empty(); }));
    runner.MessageClosed();
    ASSERT_TRUE(WaitUntil([&] { return observer_.Ended(); }));
    EXPECT_EQ(fake_carrow::CallsStarted(), 0);
    const std::string message = observer_.Messages().front();
    EXPECT_NE(message.find("You may not pause the print queue \"office\""), std::string::npos)
        << message;
}

}  // namespace
}  // namespace qtlloader
