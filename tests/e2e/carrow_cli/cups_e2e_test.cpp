// carrow beside a print server: a raw print queue of a private scheduler
// prints on the virtual printer's node. The queue is found, held while an
// operation runs (a job sent meanwhile prints after it), left as it was, and
// mended by the next run when carrow is killed while it holds the queue.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "cli_stack.h"
#include "json_reader.h"
#include "qtl/testing/cups_scheduler.h"
#include "qtl/testing/printer_commands.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::JsonValue;
using qtl::json::ReadJson;

using qtl::cups::QueueState;
using qtl::testing::kAskIdentifiers;
using qtl::testing::kEnterOther;
using qtl::testing::kLeave;

const std::string kExamples = EXAMPLES_DIR;
const std::string kQueue = "office";
const std::string kHeld = "QTL service operation";
// A print job's bytes: plain text, which the printer takes as text to print.
const std::string kJobBytes = "Invoice 4711 for the counter\r\n";

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class CupsQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(stack_.Start()) << stack_.Error();
        ASSERT_TRUE(stack_.AddPrinter("Talvik Counter")) << stack_.Error();
        if (!scheduler_.Start(stack_.Folder() + "/cups")) {
            GTEST_SKIP() << "No print server for these tests: " << scheduler_.Error();
        }
        ASSERT_TRUE(scheduler_.AddQueue(kQueue, SerialUri(), Policy())) << scheduler_.Error();
    }
    virtual std::string Policy() const { return "default"; }
    std::string SerialUri() { return "serial:" + stack_.Printer().LinkPath() + "?baud=115200"; }

    std::vector<std::string> Env(std::vector<std::string> more = {}) {
        more.push_back(scheduler_.ServerVariable());
        return more;
    }
    QueueState StateOf(const std::string& name) {
        const auto queue = scheduler_.Find(name);
        return queue ? queue->state : QueueState::Idle;
    }
    // Resume records in carrow's state folder.
    int ResumeRecords() {
        int count = 0;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(stack_.Folder() + "/state/qtl", ignored)) {
            count += entry.path().filename().string().rfind("cups-hold-", 0) == 0;
        }
        return count;
    }
    std::string MessageOf(const std::string& name) {
        const auto queue = scheduler_.Find(name);
        return queue ? queue->stateMessage : "(no queue)";
    }

    CliStack stack_;
    PrivateScheduler scheduler_;
};

TEST_F(CupsQueue, TheQueueOnTheNodeIsListedWithItsPrinter) {
    ASSERT_TRUE(scheduler_.AddQueue("elsewhere", "serial:/dev/ttyS9?baud=9600"));
    const CliResult json = stack_.Run({"printers", "--json"}, Env());
    ASSERT_EQ(json.status, 0) << json.err;
    std::string error;
    const auto value = ReadJson(json.out, &error);
    ASSERT_TRUE(value.has_value()) << error;
    const JsonValue& printer = value->Find("printers")->items.at(0);
    const JsonValue* queues = printer.Find("print_queues");
    ASSERT_NE(queues, nullptr);
    ASSERT_EQ(queues->items.size(), 1u) << json.out;
    EXPECT_EQ(queues->items[0].Find("name")->text, kQueue);
    EXPECT_EQ(queues->items[0].Find("state")->text, "idle");
    EXPECT_EQ(queues->items[0].Find("device_uri")->text, SerialUri());

    const CliResult text = stack_.Run({"printers"}, Env());
    EXPECT_TRUE(Contains(text.out, "print queue: \"office\" (idle)")) << text.out;
    // Without the server the list is as it always was, and says nothing.
    const CliResult alone = stack_.Run({"printers"}, {"CUPS_SERVER=" + stack_.Folder() + "/none"});
    EXPECT_EQ(alone.status, 0);
    EXPECT_FALSE(Contains(alone.out, "print queue")) << alone.out;
    EXPECT_EQ(alone.err, "");
}

// The download runs at a slower pace, as in the Ctrl-C cases, so that the job is sent
// well inside the operation also on a busy machine.
TEST_F(CupsQueue, AJobSentDuringADownloadPrintsAfterIt) {
    const std::string file = kExamples + "/QTLFW200.MOD";
    RunningCli download = stack_.Launch({"download", file}, Env({"QTL_TIME_SCALE=0.05"}));
    ASSERT_TRUE(download.WaitFor("until the operation ends")) << download.output();
    EXPECT_EQ(StateOf(kQueue), QueueState::Stopped);
    EXPECT_EQ(MessageOf(kQueue), kHeld);
    const int job = scheduler_.Submit(kQueue, kJobBytes);
    ASSERT_GT(job, 0);
    EXPECT_EQ(download.Wait(), 0) << download.output();
    // The queue is as before, and the job has gone out after the download.
    ASSERT_TRUE(scheduler_.WaitForJobsDone(kQueue)) << scheduler_.LogTail();
    EXPECT_EQ(StateOf(kQueue), QueueState::Idle);
    const std::string content = ReadFileText(file);
    const std::string download_bytes = content + kLeave;
    const std::size_t all = kEnterOther.size() + 7 + download_bytes.size() + kJobBytes.size();
    // The job is done once its backend has written it to the line; the
    // printer may read its last bytes a moment later.
    EXPECT_TRUE(stack_.Printer().WaitForReceived(all, std::chrono::seconds(20)));
    const std::string received = stack_.Printer().Received();
    ASSERT_EQ(received.size(), all);
    EXPECT_EQ(received.substr(kEnterOther.size() + 7), download_bytes + kJobBytes);
    EXPECT_EQ(ResumeRecords(), 0) << "the resume record is gone";
}

TEST_F(CupsQueue, AQueuePausedBeforeStaysPaused) {
    ASSERT_TRUE(scheduler_.Pause(kQueue, "Out of paper"));
    const CliResult result = stack_.Run({"version"}, Env());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "\"office\" on this printer are paused already"))
        << result.err;
    EXPECT_EQ(StateOf(kQueue), QueueState::Stopped);
    EXPECT_EQ(MessageOf(kQueue), "Out of paper");
    EXPECT_EQ(stack_.Printer().Received(), kEnterOther + kAskIdentifiers + kLeave);
}

TEST_F(CupsQueue, TheNextRunResumesTheQueueOfAKilledCarrow) {
    const std::string file = kExamples + "/QTLFW200.MOD";
    RunningCli download = stack_.Launch({"download", file}, Env({"QTL_TIME_SCALE=0.05"}));
    ASSERT_TRUE(download.WaitFor("until the operation ends")) << download.output();
    download.Signal(SIGKILL);
    EXPECT_EQ(download.Wait(), 128 + SIGKILL);
    EXPECT_EQ(StateOf(kQueue), QueueState::Stopped) << "left paused by the killed run";
    EXPECT_EQ(ResumeRecords(), 1);

    const CliResult next = stack_.Run({"printers"}, Env());
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(Contains(next.err,
                         "Resumed the print queue(s) \"office\", which an earlier operation had "
                         "paused and could not resume."))
        << next.err;
    EXPECT_EQ(StateOf(kQueue), QueueState::Idle);
    EXPECT_EQ(ResumeRecords(), 0);
    // Once is enough: the record is gone.
    const CliResult again = stack_.Run({"printers"}, Env());
    EXPECT_FALSE(Contains(again.err, "Resumed")) << again.err;
}

TEST_F(CupsQueue, AnActiveJobIsWaitedForOrRefusedWithNoWait) {
    ASSERT_GT(scheduler_.Submit(kQueue, kJobBytes, "slow"), 0);
    ASSERT_TRUE(scheduler_.WaitForPrinting(kQueue)) << scheduler_.LogTail();
    const CliResult refused = stack_.Run({"version", "--no-wait"}, Env());
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "is printing a job")) << refused.err;
    EXPECT_EQ(stack_.Printer().Received(), kJobBytes) << "nothing of carrow's was sent";

    const CliResult waited = stack_.Run({"version"}, Env());
    ASSERT_EQ(waited.status, 0) << waited.err;
    EXPECT_TRUE(Contains(waited.err, "Waiting for the print job")) << waited.err;
    EXPECT_EQ(stack_.Printer().Received(), kJobBytes + kEnterOther + kAskIdentifiers + kLeave);
    EXPECT_EQ(StateOf(kQueue), QueueState::Idle);
}

// A queue whose policy forbids pausing it.
class CupsQueueNotOurs : public CupsQueue {
  protected:
    std::string Policy() const override { return "no-pause"; }
};

TEST_F(CupsQueueNotOurs, WithoutTheRightToPauseCarrowAsksForIgnoreCups) {
    const CliResult refused = stack_.Run({"version"}, Env());
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "you may not pause the print queue \"office\""))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--ignore-cups")) << refused.err;
    EXPECT_EQ(stack_.Printer().Received(), "");

    const CliResult ignored = stack_.Run({"version", "--ignore-cups"}, Env());
    ASSERT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(stack_.Printer().Received(), kEnterOther + kAskIdentifiers + kLeave);
    EXPECT_EQ(StateOf(kQueue), QueueState::Idle);
}

}  // namespace
}  // namespace carrow_cli::testing
