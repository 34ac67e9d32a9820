// carrow batch against four virtual printers behind one port monitor: a plan
// that passes everywhere, a printer whose line drops in the middle of its
// download, a plan refused before any printer is touched, printers run one
// after the other, Ctrl-C in the middle of a run, and a port monitor that
// ends in the middle of a download.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>

#include "cli_stack.h"
#include "json_reader.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::JsonValue;
using qtl::json::ReadJson;

namespace fs = std::filesystem;

const std::string kExamples = EXAMPLES_DIR;
constexpr std::size_t kPrinters = 4;

std::string PrinterName(std::size_t index) {
    return "Talvik Line " + std::to_string(index);
}

// The JSON objects of --json, one per line, in order.
std::vector<JsonValue> Events(const std::string& out) {
    std::vector<JsonValue> events;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            end = out.size();
        }
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.front() != '{') {
            continue;  // standard error's lines, when both come through one pipe
        }
        std::string error;
        const std::optional<JsonValue> value = ReadJson(line, &error);
        EXPECT_TRUE(value.has_value()) << error << " in: " << line;
        if (value) {
            events.push_back(*value);
        }
    }
    return events;
}

std::string TextOf(const JsonValue& object, std::string_view name) {
    const JsonValue* member = object.Find(name);
    return member != nullptr ? member->text : std::string("(missing)");
}

double NumberOf(const JsonValue& object, std::string_view name) {
    const JsonValue* member = object.Find(name);
    return member != nullptr ? member->number : -1;
}

// The summary object (the last event), or an empty object.
JsonValue SummaryOf(const std::vector<JsonValue>& events) {
    if (events.empty() || TextOf(events.back(), "event") != "summary") {
        ADD_FAILURE() << "no summary";
        return JsonValue{};
    }
    return events.back();
}

// The summary's record of one printer.
const JsonValue* PrinterIn(const JsonValue& summary, const std::string& name) {
    if (const JsonValue* printers = summary.Find("printers")) {
        for (const JsonValue& printer : printers->items) {
            if (TextOf(printer, "printer") == name) {
                return &printer;
            }
        }
    }
    return nullptr;
}

// The load command of a .MOD file of `size` bytes, followed by the file.
std::string LoadedFile(const std::string& content) {
    const std::size_t size = content.size();
    std::string bytes = "\x1bMod";
    bytes.push_back(static_cast<char>(size & 0xFF));
    bytes.push_back(static_cast<char>((size >> 8) & 0xFF));
    bytes.push_back(static_cast<char>((size >> 16) & 0xFF));
    return bytes + content;
}

class CarrowBatch : public ::testing::Test {
  protected:
    // A quicker pace than the real printer, but slow enough that four
    // printers at once keep their answer windows on a loaded machine. The
    // printers and carrow run at the same pace.
    static void SetUpTestSuite() { ::setenv("QTL_TIME_SCALE", "0.05", 1); }

    // Starts the printers (printer i with simArgs[i]) and names them in the
    // table "Talvik Line 0" ... "Talvik Line 3".
    void StartPrinters(std::size_t count,
                       const std::vector<std::vector<std::string>>& simArgs = {}) {
        const auto argsOf = [&](std::size_t i) {
            return i < simArgs.size() ? simArgs[i] : std::vector<std::string>{};
        };
        ASSERT_TRUE(stack_.Start(argsOf(0))) << stack_.Error();
        ASSERT_TRUE(stack_.AddPrinter(PrinterName(0))) << stack_.Error();
        for (std::size_t i = 1; i < count; ++i) {
            const std::string folder = stack_.Folder() + "/printer" + std::to_string(i);
            fs::create_directory(folder);
            auto printer = std::make_unique<qtl::sim::testing::SimProcess>();
            ASSERT_TRUE(printer->Start(folder, argsOf(i))) << printer->Error();
            const CliResult added =
                stack_.Run({"printers", "add", PrinterName(i), "--port",
                            "COM" + std::to_string(i + 1) + ":", "--device", printer->LinkPath()});
            ASSERT_EQ(added.status, 0) << added.err;
            printers_.push_back(std::move(printer));
        }
        fs::copy_file(kExamples + "/QTLFW200.MOD", Work("QTLFW200.MOD"));
        firmware_ = ReadFileText(kExamples + "/QTLFW200.MOD");
    }

    qtl::sim::testing::SimProcess& Printer(std::size_t index) {
        return index == 0 ? stack_.Printer() : *printers_[index - 1];
    }
    std::string Work(const std::string& name) const { return stack_.WorkFolder() + "/" + name; }
    std::vector<std::string> RunFolders() const {
        std::vector<std::string> folders;
        for (const auto& entry : fs::directory_iterator(stack_.WorkFolder())) {
            if (entry.path().filename().string().rfind("carrow-batch-", 0) == 0) {
                folders.push_back(entry.path().string());
            }
        }
        return folders;
    }

    CliStack stack_;
    std::vector<std::unique_ptr<qtl::sim::testing::SimProcess>> printers_;
    std::string firmware_;
};

constexpr char kDownloadAndVerify[] = R"(
[[steps]]
download = "QTLFW200.MOD"
expect = "verified"

[[steps]]
verify = true
)";

TEST_F(CarrowBatch, FourPrintersPass) {
    StartPrinters(kPrinters);
    WriteFile(Work("plan.toml"), std::string("printers = \"all\"\n") + kDownloadAndVerify);
    const CliResult run = stack_.Run({"batch", "plan.toml", "--json"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::vector<JsonValue> events = Events(run.out);
    // All at once by default: the four first steps start before any ends.
    ASSERT_GE(events.size(), kPrinters);
    for (std::size_t i = 0; i < kPrinters; ++i) {
        EXPECT_EQ(TextOf(events[i], "event"), "step_started");
        EXPECT_EQ(TextOf(events[i], "printer"), PrinterName(i));
    }
    // The progress events name what the printer does: each download begins
    // with the load mode, and pages, when a redraw catches them, carry the
    // bytes of the whole file.
    const std::size_t fileSize = firmware_.size();
    std::set<std::string> started;
    for (const JsonValue& event : events) {
        if (TextOf(event, "event") != "progress" || TextOf(event, "step") != "download") {
            continue;
        }
        if (started.insert(TextOf(event, "printer")).second) {
            EXPECT_EQ(TextOf(event, "phase"), "load_mode") << TextOf(event, "printer");
        }
        if (TextOf(event, "phase") == "pages") {
            EXPECT_EQ(NumberOf(event, "bytes_total"), static_cast<double>(fileSize));
            EXPECT_LE(NumberOf(event, "bytes_sent"), static_cast<double>(fileSize));
        }
    }
    EXPECT_EQ(started.size(), kPrinters) << run.out;
    const JsonValue summary = SummaryOf(events);
    EXPECT_TRUE(summary.Find("success") != nullptr && summary.Find("success")->boolean);
    for (std::size_t i = 0; i < kPrinters; ++i) {
        const JsonValue* printer = PrinterIn(summary, PrinterName(i));
        ASSERT_NE(printer, nullptr) << PrinterName(i);
        EXPECT_EQ(TextOf(*printer, "state"), "passed");
        EXPECT_EQ(NumberOf(*printer, "steps_passed"), 2);
        const JsonValue* verdicts = printer->Find("verdicts");
        ASSERT_NE(verdicts, nullptr);
        ASSERT_EQ(verdicts->items.size(), 2u);
        EXPECT_EQ(verdicts->items[0].text, "verified");
        EXPECT_EQ(verdicts->items[1].text, "verified");
        // Each printer got the whole file, and its worker its own folder and log.
        EXPECT_NE(Printer(i).Received().find(LoadedFile(firmware_)), std::string::npos)
            << PrinterName(i);
        EXPECT_TRUE(fs::exists(TextOf(*printer, "folder") + "/Carrow.log")) << PrinterName(i);
    }
    // Every printer received the same bytes.
    for (std::size_t i = 1; i < kPrinters; ++i) {
        EXPECT_EQ(Printer(i).Received(), Printer(0).Received()) << PrinterName(i);
    }
    // The history has one record per printer and step.
    const std::string history = stack_.Run({"history", "--json"}).out;
    for (std::size_t i = 0; i < kPrinters; ++i) {
        const std::string name = "\"printer\":\"" + PrinterName(i) + "\"";
        std::size_t lines = 0;
        for (std::size_t at = history.find(name); at != std::string::npos;
             at = history.find(name, at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 2u) << PrinterName(i);
    }
}

TEST_F(CarrowBatch, APrinterWhoseLineDropsFailsAlone) {
    // The third printer's line goes after the enter command (4 bytes), the
    // load command (7) and two pages (256) of its download.
    // One more try does not help a printer that stays down.
    StartPrinters(kPrinters, {{}, {}, {"--drop-after", "267"}, {}});
    WriteFile(Work("plan.toml"),
              std::string("printers = \"all\"\nretries = 1\n") + kDownloadAndVerify);
    const CliResult run = stack_.Run({"batch", "plan.toml"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // One line per event: the failed try, the next one, and its failure.
    EXPECT_NE(run.out.find("Talvik Line 2: download QTLFW200.MOD failed"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("trying again (1 of 2 tries done)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Talvik Line 2: step 1/2 download QTLFW200.MOD (try 2) started"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("trying again (2 of 2"), std::string::npos) << run.out;
    // The summary table: three passed, the third printer failed at its download.
    EXPECT_NE(run.out.find("3 of 4 printers passed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("failed: Talvik Line 2."), std::string::npos) << run.out;
    const std::size_t row = run.out.find("\nTalvik Line 2 ");
    ASSERT_NE(row, std::string::npos) << run.out;
    const std::string line = run.out.substr(row + 1, run.out.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find("0/2"), std::string::npos) << line;
    EXPECT_NE(line.find("failed at download"), std::string::npos) << line;

    for (const std::size_t i : {0, 1, 3}) {
        EXPECT_NE(Printer(i).Received().find(LoadedFile(firmware_)), std::string::npos)
            << PrinterName(i);
    }
    // The dropped printer has exactly the bytes before the drop.
    const std::string whole = Printer(0).Received();
    EXPECT_EQ(Printer(2).Received(), whole.substr(0, 267));
}

TEST_F(CarrowBatch, APlanErrorTouchesNoPrinter) {
    StartPrinters(2);
    WriteFile(Work("plan.toml"),
              "printers = [\"Talvik Line 0\", \"Talvik Line 7\"]\n"
              "retries = \"two\"\n"
              "[[steps]]\nversion = true\n"
              "[[steps]]\ndownload = \"MISSING.MOD\"\n");
    const CliResult run = stack_.Run({"batch", "plan.toml", "--json"});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    for (const char* part : {"plan.toml:1: unknown printer \"Talvik Line 7\"",
                             "plan.toml:2: retries must be a whole number",
                             "plan.toml:5: cannot download", "no printer was touched",
                             // carrow's advice, which the plan check words in
                             "\"Talvik Line 7\": 'carrow printers' lists the printer table"}) {
        EXPECT_NE(run.err.find(part), std::string::npos) << part << " in:\n" << run.err;
    }
    const JsonValue summary = SummaryOf(Events(run.out));
    EXPECT_EQ(NumberOf(summary, "exit_status"), 2);
    ASSERT_NE(summary.Find("plan_errors"), nullptr);
    EXPECT_EQ(summary.Find("plan_errors")->items.size(), 3u);
    // Nothing on any wire, and no working folder.
    EXPECT_EQ(Printer(0).Received(), "");
    EXPECT_EQ(Printer(1).Received(), "");
    EXPECT_TRUE(RunFolders().empty());
}

TEST_F(CarrowBatch, AFolderOthersMayWriteWithoutTheStickyBitSendsTheRunToTheStateFolder) {
    StartPrinters(1);
    WriteFile(Work("plan.toml"), std::string("printers = \"all\"\n") + kDownloadAndVerify);
    ASSERT_EQ(::chmod(stack_.WorkFolder().c_str(), 0777), 0);
    const CliResult run = stack_.Run({"batch", "plan.toml", "--json"});
    ::chmod(stack_.WorkFolder().c_str(), 0700);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("carrow: the run's folders are not made in the current folder: other "
                           "users may write the folder " +
                           stack_.WorkFolder() + " and it has no sticky bit"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(RunFolders().empty());
    const JsonValue summary = SummaryOf(Events(run.out));
    const std::string folder = TextOf(summary, "folder");
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(stack_.Folder()) / "state/qtl/batch");
    const JsonValue* printer = PrinterIn(summary, PrinterName(0));
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(TextOf(*printer, "state"), "passed");
    EXPECT_TRUE(fs::exists(TextOf(*printer, "folder") + "/Carrow.log"));
    EXPECT_NE(Printer(0).Received().find(LoadedFile(firmware_)), std::string::npos);
}

TEST_F(CarrowBatch, OneAtATimeRunsThePrintersOneAfterTheOther) {
    StartPrinters(2);
    WriteFile(Work("plan.toml"),
              "printers = [\"Talvik Line 1\", \"Talvik Line 0\"]\n"
              "parallel = 1\n"
              "[[steps]]\nversion = true\n"
              "[[steps]]\nversion = true\n");
    const CliResult run = stack_.Run({"batch", "plan.toml", "--json"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The plan's order: Talvik Line 1's steps all end before Talvik Line 0's
    // first one starts.
    std::vector<std::string> order;
    for (const JsonValue& event : Events(run.out)) {
        const std::string kind = TextOf(event, "event");
        if (kind == "step_started" || kind == "printer_finished") {
            order.push_back(kind + " " + TextOf(event, "printer"));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "step_started Talvik Line 1", "step_started Talvik Line 1",
                         "printer_finished Talvik Line 1", "step_started Talvik Line 0",
                         "step_started Talvik Line 0", "printer_finished Talvik Line 0"}));
    // Both printers were asked, the same way.
    EXPECT_FALSE(Printer(0).Received().empty());
    EXPECT_EQ(Printer(0).Received(), Printer(1).Received());
}

TEST_F(CarrowBatch, CtrlCStartsNoNewStepAndTheSummarySaysWhere) {
    StartPrinters(2);
    WriteFile(Work("plan.toml"), std::string("printers = [\"Talvik Line 0\", \"Talvik Line 1\"]\n"
                                             "parallel = 1\n") +
                                     kDownloadAndVerify);
    RunningCli batch = stack_.Launch({"batch", "plan.toml", "--json"});
    ASSERT_TRUE(batch.WaitFor("\"step_started\"")) << batch.output();
    batch.Signal(SIGINT);
    const int status = batch.Wait();
    EXPECT_EQ(status, 1) << batch.output();
    const std::vector<JsonValue> events = Events(batch.output());
    const JsonValue summary = SummaryOf(events);
    EXPECT_TRUE(summary.Find("interrupted") != nullptr && summary.Find("interrupted")->boolean);
    const JsonValue* first = PrinterIn(summary, PrinterName(0));
    const JsonValue* second = PrinterIn(summary, PrinterName(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The running download finished (it cannot be cancelled safely); the
    // printer stopped after it, or had passed when Ctrl-C came late.
    const std::string state = TextOf(*first, "state");
    EXPECT_TRUE(state == "stopped" || state == "passed") << state;
    EXPECT_GE(NumberOf(*first, "steps_passed"), 1);
    EXPECT_NE(Printer(0).Received().find(LoadedFile(firmware_)), std::string::npos);
    EXPECT_EQ(TextOf(*second, "state"), "not started");
    EXPECT_EQ(Printer(1).Received(), "");
}

// The port monitor is killed while the printer stores the file it took (it
// never reports its identifiers by itself, so the download waits for them
// until the monitor ends).
class CarrowBatchMonitorEnds : public CarrowBatch {
  protected:
    // At this pace the download waits more than 5 s for the identifiers
    // after its last page: wide enough for the kill on a busy machine.
    static void SetUpTestSuite() { ::setenv("QTL_TIME_SCALE", "0.2", 1); }

    // Starts a one-download plan on one printer, kills the monitor after the
    // last page and returns once the batch has said that it ended.
    RunningCli LaunchAndKillTheMonitor() {
        WriteFile(Work("plan.toml"),
                  "printers = \"all\"\n[[steps]]\n"
                  "download = \"QTLFW200.MOD\"\nexpect = \"verified\"\n");
        RunningCli batch = stack_.Launch({"batch", "plan.toml", "--json"});
        EXPECT_TRUE(batch.WaitFor("\"percent\":100")) << batch.output();
        stack_.KillMonitor();
        EXPECT_TRUE(batch.WaitFor("\"event\":\"monitor_ended\"")) << batch.output();
        return batch;
    }
};

constexpr char kEnterLoadMode[] = "\x1b\aL7";
constexpr char kReportIdentifiers[] = "\x1bID";
constexpr char kLeaveLoadMode[] = "\x1b\aE";

TEST_F(CarrowBatchMonitorEnds, APrinterThatTookTheFileIsReportedAfterANewMonitorReadsItAgain) {
    StartPrinters(1, {{"--no-answer", "report"}});
    RunningCli batch = LaunchAndKillTheMonitor();
    ASSERT_TRUE(stack_.StartMonitor()) << stack_.Error();
    const int status = batch.Wait();
    EXPECT_EQ(status, 0) << batch.output();
    const std::vector<JsonValue> events = Events(batch.output());
    bool allSent = false;
    for (const JsonValue& event : events) {
        if (TextOf(event, "event") == "monitor_ended") {
            allSent =
                event.Find("all_data_sent") != nullptr && event.Find("all_data_sent")->boolean;
        }
    }
    EXPECT_TRUE(allSent) << batch.output();
    const JsonValue summary = SummaryOf(events);
    const JsonValue* printer = PrinterIn(summary, PrinterName(0));
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(TextOf(*printer, "state"), "passed");
    const JsonValue& step = printer->Find("steps")->items.at(0);
    EXPECT_EQ(TextOf(step, "verdict"), "verified");
    EXPECT_TRUE(step.Find("monitor_ended")->boolean);
    const std::string note = TextOf(step, "note");
    for (const char* part : {"the port monitor (qtl-monitor) ended during the download, after all "
                             "the file's data had been sent",
                             "QTL7300 FW 2.00 QTLFW200.MOD: it took the file"}) {
        EXPECT_NE(note.find(part), std::string::npos) << part << " in: " << note;
    }
    EXPECT_EQ(batch.output().find("offline"), std::string::npos) << batch.output();
    EXPECT_FALSE(printer->Find("may_be_in_load_mode")->boolean);
    EXPECT_TRUE(summary.Find("in_load_mode")->items.empty());
    // The download up to its last page, then the version query through the
    // new monitor, which took the printer out of load mode.
    EXPECT_EQ(Printer(0).Received(), std::string(kEnterLoadMode) + LoadedFile(firmware_) +
                                         kEnterLoadMode + kReportIdentifiers + kLeaveLoadMode);
}

TEST_F(CarrowBatchMonitorEnds, APrinterLeftInLoadModeIsNamedInTheSummary) {
    StartPrinters(1, {{"--no-answer", "report"}});
    RunningCli batch = LaunchAndKillTheMonitor();
    // No new monitor comes; Ctrl-C ends the wait for one.
    batch.Signal(SIGINT);
    const int status = batch.Wait();
    EXPECT_EQ(status, 1) << batch.output();
    const JsonValue summary = SummaryOf(Events(batch.output()));
    const JsonValue* printer = PrinterIn(summary, PrinterName(0));
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(TextOf(*printer, "state"), "failed");
    EXPECT_TRUE(printer->Find("may_be_in_load_mode")->boolean);
    const JsonValue* inLoadMode = summary.Find("in_load_mode");
    ASSERT_NE(inLoadMode, nullptr);
    ASSERT_EQ(inLoadMode->items.size(), 1u);
    EXPECT_EQ(inLoadMode->items[0].text, PrinterName(0));
    const std::string error = TextOf(printer->Find("steps")->items.at(0), "error");
    EXPECT_NE(error.find("after all the file's data had been sent"), std::string::npos) << error;
    EXPECT_NE(error.find("the printer may still be in its load mode"), std::string::npos) << error;
    // The worker itself named the monitor, not the printer's line.
    const std::string worker = ReadFileText(TextOf(*printer, "folder") + "/carrow-output.txt");
    EXPECT_NE(worker.find("the port monitor qtl-monitor ended during the operation"),
              std::string::npos)
        << worker;
    EXPECT_EQ(worker.find("offline"), std::string::npos) << worker;
    // Nothing went to the printer after the file.
    EXPECT_EQ(Printer(0).Received(), std::string(kEnterLoadMode) + LoadedFile(firmware_));
}

}  // namespace
}  // namespace carrow_cli::testing
