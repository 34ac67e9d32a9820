// carrow as a user meets it in a terminal and in scripts: help for every
// command, --version, and the history of the operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli_stack.h"
#include "json_reader.h"
#include "qtl/version.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::JsonValue;
using qtl::json::ReadJson;

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Parses `json` and returns the text of one member at its top level. Output that does not parse is
// a test failure with the parser's message, but the test goes on: the caller then compares with
// "(missing)".
std::string TextOf(const std::string& json, std::string_view name) {
    std::string error;
    const std::optional<JsonValue> value = ReadJson(json, &error);
    EXPECT_TRUE(value.has_value()) << error << " in: " << json;
    const JsonValue* member = value ? value->Find(name) : nullptr;
    return member != nullptr ? member->text : std::string("(missing)");
}

const std::string kExamples = EXAMPLES_DIR;
const std::string kPrinter = "Talvik Line 1";
const std::string kNewFirmware = "QTL7300 FW 2.00 QTLFW200.MOD";
// Settings answers need a wider window than the tests' usual pace gives.
const std::vector<std::string> kSettingsPace = {"QTL_TIME_SCALE=0.25"};

// The SHA-256 of a file as the system's own tool computes it.
std::string SystemSha256(const std::string& path) {
    // The single quotes keep a path with spaces together for the shell, so the path itself may
    // hold no single quote.
    const std::string command = "sha256sum '" + path + "'";
    // pclose as the deleter ends the pipe on both returns; a null pipe is never passed to it.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    // 64 hex digits and a terminating zero. The array starts zeroed and fread fills at most 64
    // bytes, so the last byte stays zero.
    char digest[65] = {};
    // sha256sum prints the digest before the file name, so the first 64 bytes are enough. For a
    // file it cannot read the output is shorter, and the text returned then equals no digest.
    if (pipe == nullptr || std::fread(digest, 1, 64, pipe.get()) != 64) {
        return "(sha256sum failed)";
    }
    return digest;
}

// Each test has a stack of its own, with its own registry and history. The fixture starts nothing
// by itself: a test that needs the printer calls StartWithPrinter, or Start alone when it fills
// the printer table itself.
class DailyUse : public ::testing::Test {
  protected:
    // AddPrinter makes this the default printer on its default port COM1:, so later runs need no
    // --printer. A failed ASSERT_ leaves only this helper, not the test that called it.
    void StartWithPrinter() {
        ASSERT_TRUE(stack_.Start()) << stack_.Error();
        ASSERT_TRUE(stack_.AddPrinter(kPrinter)) << stack_.Error();
    }
    // carrow runs in this folder, so a bare name among its arguments means the same file as
    // Work(name) does here.
    std::string Work(const std::string& name) const { return stack_.WorkFolder() + "/" + name; }
    // Where the tests' XDG_STATE_HOME puts the history.
    std::string StateFolder() const { return stack_.Folder() + "/state/qtl"; }
    // The history's records as carrow history --json gives them, oldest first.
    std::vector<JsonValue> HistoryRecords() {
        // The records are read through carrow itself, not from the file. A history run adds no
        // record of its own, so this can be called at any point without changing the count.
        const CliResult listed = stack_.Run({"history", "--json"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::string error;
        const std::optional<JsonValue> json = ReadJson(listed.out, &error);
        EXPECT_TRUE(json) << error << ": " << listed.out;
        // Failures are already noted above; the empty list keeps a broken answer from being
        // dereferenced, and the callers' checks of the count fail too.
        if (!json || json->Find("operations") == nullptr) {
            return {};
        }
        const std::vector<JsonValue>& newestFirst = json->Find("operations")->items;
        // carrow lists the newest first; copied backwards, index 0 is the first operation the test
        // ran.
        return std::vector<JsonValue>(newestFirst.rbegin(), newestFirst.rend());
    }

    CliStack stack_;
};

// Like TextOf, for an object already parsed, so that members of nested objects can be read as
// well.
std::string Member(const JsonValue& object, std::string_view name) {
    const JsonValue* member = object.Find(name);
    return member != nullptr ? member->text : std::string("(missing)");
}

TEST_F(DailyUse, HelpCoversEveryCommandAndSubcommand) {
    struct Case {
        std::vector<std::string> args;
        std::string usage;
    };
    const Case cases[] = {
        {{"help"}, "Usage:\n  carrow printers [list]"},
        {{"help", "printers"}, "carrow printers remove NAME"},
        {{"help", "printers", "list"}, "carrow printers [list]"},
        {{"help", "printers", "add"}, "carrow printers add NAME"},
        {{"help", "printers", "remove"}, "carrow printers remove NAME"},
        {{"help", "version"}, "Usage: carrow version"},
        {{"help", "download"}, "Usage: carrow download FILE"},
        {{"help", "settings"}, "Usage: carrow settings write IN.ini"},
        {{"help", "settings", "read"}, "Usage: carrow settings read OUT.ini"},
        {{"help", "settings", "write"}, "Usage: carrow settings write IN.ini"},
        {{"help", "ports"}, "carrow ports"},
        {{"settings", "--help"}, "Usage: carrow settings read OUT.ini"},
        {{"settings", "write", "-h"}, "Usage: carrow settings write IN.ini"},
    };
    for (const Case& c : cases) {
        // The second argument names most cases, such as "printers" in help printers; help alone
        // has only the first.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const CliResult result = stack_.Run(c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Contains(result.out, c.usage)) << result.out;
        EXPECT_EQ(result.err, "");
    }
    // A case holds one text only. Help for settings must show both subcommands: the table looks
    // for write, this looks for read.
    const CliResult both = stack_.Run({"help", "settings"});
    EXPECT_TRUE(Contains(both.out, "Usage: carrow settings read OUT.ini")) << both.out;

    const CliResult unknown = stack_.Run({"help", "flash"});
    // 2 is the exit status for a wrong command line; an operation that was tried and failed gives
    // 1.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(Contains(unknown.err, "unknown command 'flash'")) << unknown.err;
}

TEST_F(DailyUse, VersionOptionNeedsNoPrinter) {
    // Nothing started: --version answers at once, without the printer.
    const CliResult text = stack_.Run({"--version"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The whole output is compared, so any further line on standard output would fail here.
    EXPECT_EQ(text.out, std::string("carrow ") + QTL_VERSION_TEXT + "\n");
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(TextOf(stack_.Run({"--version", "--json"}).out, "version"), QTL_VERSION_TEXT);
}

TEST_F(DailyUse, EachOperationKindLeavesOneHistoryLineWithItsFileAndLog) {
    StartWithPrinter();
    const std::string firmware = kExamples + "/QTLFW200.MOD";
    // The settings runs below get no --ref; they find the reference file in the working folder,
    // and the history names it as ./QTL7300.ref.
    std::filesystem::copy_file(kExamples + "/QTL7300.ref", Work("QTL7300.ref"));
    // The order matters. The version run must see firmware 1.23 before the download replaces it
    // with 2.00, settings write needs the file that settings read creates, and the records are
    // compared in this order.
    ASSERT_EQ(stack_.Run({"version"}).status, 0);
    ASSERT_EQ(stack_.Run({"download", firmware}).status, 0);
    ASSERT_EQ(stack_.Run({"settings", "read", "printer.ini"}, kSettingsPace).status, 0);
    ASSERT_EQ(stack_.Run({"settings", "write", "printer.ini"}, kSettingsPace).status, 0);
    // A failure before the printer is reached is an operation too.
    ASSERT_EQ(stack_.Run({"download", "missing.MOD"}).status, 1);
    // Listing and editing the printer table are no printer operations.
    ASSERT_EQ(stack_.Run({"printers"}).status, 0);

    const std::vector<JsonValue> records = HistoryRecords();
    // This must stop the test on a wrong count, as the loop below uses the same index for the
    // records and for the five expected entries.
    ASSERT_EQ(records.size(), 5u);
    struct Expected {
        std::string operation;
        std::string file;  // empty: none
        bool success;
    };
    const Expected expected[] = {
        {"version", "", true},
        {"download", firmware, true},
        {"settings read", "printer.ini", true},
        {"settings write", "printer.ini", true},
        {"download", "missing.MOD", false},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const JsonValue& record = records[i];
        SCOPED_TRACE(expected[i].operation);
        EXPECT_EQ(Member(record, "operation"), expected[i].operation);
        EXPECT_EQ(Member(record, "printer"), kPrinter);
        EXPECT_EQ(Member(record, "port"), "COM1:");
        EXPECT_EQ(Member(record, "device"), stack_.Printer().LinkPath());
        EXPECT_EQ(record.Find("success")->boolean, expected[i].success);
        EXPECT_EQ(Member(record, "started").size(), 20u);
        EXPECT_EQ(Member(record, "finished").size(), 20u);
        EXPECT_EQ(record.Find("time_scale")->kind, JsonValue::Kind::Number);
        EXPECT_FALSE(Member(record, "user").empty());
        EXPECT_FALSE(Member(record, "host").empty());
        EXPECT_TRUE(record.Find("verdict") != nullptr);
        const JsonValue* file = record.Find("file");
        // The member must be there even without a file, where it holds null; it is dereferenced
        // next.
        ASSERT_NE(file, nullptr);
        if (expected[i].file.empty()) {
            EXPECT_TRUE(file->IsNull());
        } else {
            EXPECT_EQ(Member(*file, "path"), expected[i].file);
        }
        // The kept log is this run's Carrow.log, whenever the library ran.
        if (expected[i].success) {
            // The record gives the log's path relative to the state folder.
            const std::string log = StateFolder() + "/" + Member(record, "log");
            EXPECT_TRUE(Contains(ReadFileText(log), "Quintal Firmware Loader")) << log;
            EXPECT_EQ(record.Find("result")->number, 0);
        } else {
            // The run failed on reading its file, before there was a log to keep, so the member is
            // null.
            EXPECT_TRUE(record.Find("log")->IsNull());
            EXPECT_TRUE(Contains(Member(record, "error"), "cannot read the file"))
                << Member(record, "error");
        }
    }
    // The second operation, the download that succeeded; the failed one is the last record.
    const JsonValue& download = records[1];
    EXPECT_EQ(Member(*download.Find("file"), "sha256"), SystemSha256(firmware));
    EXPECT_EQ(download.Find("file")->Find("size")->number, 4096);
    EXPECT_EQ(Member(*download.Find("identifiers_after"), "mod"), kNewFirmware);
    // The download's verdict; the other operations have none.
    EXPECT_EQ(Member(download, "verdict"), "verified");
    EXPECT_TRUE(records[0].Find("verdict")->IsNull());
    EXPECT_EQ(Member(*records[0].Find("identifiers_after"), "mod"), "QTL7300 FW 1.23 QTLFW123.MOD");
    // The digest is computed now, after settings write has used the file too, so it also shows
    // that the write left printer.ini as the read made it.
    EXPECT_EQ(Member(*records[2].Find("file"), "sha256"), SystemSha256(Work("printer.ini")));
    EXPECT_EQ(Member(records[3], "reference_file"), "./QTL7300.ref");
    // One log for each of the four operations that succeeded; the failed download keeps none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(StateFolder() + "/logs"),
                            std::filesystem::directory_iterator()),
              4);

    // carrow history lists them newest first; --printer matches without
    // regard to case.
    const CliResult listed = stack_.Run({"history"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // There are two downloads on this printer, so the outcome is part of the text searched for.
    // The failed one ran last and the version query first, so newest first puts the failed one at
    // the smaller position.
    const std::size_t failed = listed.out.find("  download  \"" + kPrinter + "\"  failed");
    const std::size_t version = listed.out.find("  version  \"" + kPrinter + "\"  succeeded");
    EXPECT_NE(failed, std::string::npos) << listed.out;
    EXPECT_NE(version, std::string::npos) << listed.out;
    EXPECT_LT(failed, version) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "(4096 bytes, SHA-256 " + SystemSha256(firmware) + ")"))
        << listed.out;
    std::string error;
    const auto json =
        ReadJson(stack_.Run({"history", "--printer", "TALVIK line 1", "--json"}).out, &error);
    ASSERT_TRUE(json) << error;
    // Still five: neither printers nor the history runs since then were recorded.
    ASSERT_EQ(json->Find("operations")->items.size(), 5u);
    EXPECT_EQ(Member(json->Find("operations")->items[0], "operation"), "download");
    const CliResult other = stack_.Run({"history", "--printer", "Talvik Line 2"});
    // No match is not an error: the status is 0, standard output stays empty for scripts, and the
    // notice goes to standard error.
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, "");
    EXPECT_TRUE(Contains(other.err, "No operation on \"Talvik Line 2\"")) << other.err;
}

TEST_F(DailyUse, ConcurrentRunsNeverMixTheirHistoryLines) {
    StartWithPrinter();
    // Two operations on the printer at once (the second may wait for the
    // port or fail), and a burst of quick failures besides.
    std::vector<RunningCli> runs;
    // Launch returns while carrow still runs, so all ten runs overlap. Run would wait for each one
    // in turn.
    runs.push_back(stack_.Launch({"version"}));
    runs.push_back(stack_.Launch({"version"}));
    constexpr int kQuick = 8;
    for (int i = 0; i < kQuick; ++i) {
        // Names of 204 to 211 characters, all different and none of them an existing file: each
        // run fails at once and leaves a long record.
        runs.push_back(stack_.Launch({"download", std::string(200 + i, 'x') + ".MOD"}));
    }
    for (RunningCli& run : runs) {
        // Every run must have ended before the history is read, or its record could still be
        // missing. The exit statuses do not matter here, as failed runs are recorded too.
        run.Wait();
    }
    const std::vector<JsonValue> records = HistoryRecords();
    // Ten runs must give ten records. A damaged history shows as a parse error in HistoryRecords
    // or as a wrong count here.
    EXPECT_EQ(records.size(), runs.size());
    int versions = 0;
    for (const JsonValue& record : records) {
        versions += Member(record, "operation") == "version" ? 1 : 0;
    }
    EXPECT_EQ(versions, 2);
}

TEST_F(DailyUse, HistoryThatCannotBeWrittenIsAWarningNotAFailure) {
    StartWithPrinter();
    // A plain file where the state folder should be: no one can create it.
    WriteFile(stack_.Folder() + "/plain", "x");
    // The variable is replaced for this run only. The printer itself works, so the answer and
    // status 0 must come as usual, with just a warning added.
    const CliResult result =
        stack_.Run({"version"}, {"XDG_STATE_HOME=" + stack_.Folder() + "/plain"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "  Firmware   (.MOD)  ")) << result.out;
    EXPECT_TRUE(Contains(result.err, "warning: the operation was not recorded in the history"))
        << result.err;
}

TEST_F(DailyUse, EmptyPrinterNameIsAUsageError) {
    ASSERT_TRUE(stack_.Start()) << stack_.Error();
    // Taken after Start, which writes the table, and compared at the end: none of the refused
    // commands may change it.
    const std::string tableBefore = ReadFileText(stack_.RegistryPath());
    const std::vector<std::string> cases[] = {
        {"printers", "add", "", "--device", stack_.Printer().LinkPath()},
        {"printers", "add", "  ", "--device", stack_.Printer().LinkPath()},
        {"printers", "remove", ""},
        {"version", "--printer", ""},
    };
    for (const auto& args : cases) {
        const CliResult result = stack_.Run(args);
        EXPECT_EQ(result.status, 2) << args[1];
        EXPECT_TRUE(Contains(result.err, "not empty")) << result.err;
        // The name must be refused as a wrong argument before the table is touched, not by a write
        // that fails later.
        EXPECT_FALSE(Contains(result.err, "cannot write the printer table")) << result.err;
    }
    EXPECT_EQ(ReadFileText(stack_.RegistryPath()), tableBefore);
}

TEST_F(DailyUse, MonitorMessageSaysWhetherAStartWasTried) {
    StartWithPrinter();
    stack_.StopMonitor();
    // The tests' printer table switches the start on demand off.
    const CliResult off = stack_.Run({"version"});
    EXPECT_EQ(off.status, 1);
    EXPECT_TRUE(Contains(off.err, "AutoStart=0")) << off.err;
    EXPECT_FALSE(Contains(off.err, "could not be started")) << off.err;

    // The same table without AutoStart, and no monitor program to start.
    std::string table = ReadFileText(stack_.RegistryPath());
    // The setting is cut out of a copy of the table from its name through the end of its line.
    // With the name at 100 and the newline at 115, 115 + 1 - 100 = 16 characters go, the newline
    // included.
    const std::size_t autoStart = table.find("\"AutoStart\"");
    ASSERT_NE(autoStart, std::string::npos) << table;
    table.erase(autoStart, table.find('\n', autoStart) + 1 - autoStart);
    const std::string onDemand = stack_.Folder() + "/on-demand.reg";
    WriteFile(onDemand, table);
    // Both variables hold for this run only: the edited table allows the start, and the monitor
    // path names no file, so the start is tried and fails.
    const CliResult tried = stack_.Run(
        {"version"},
        {"QTL_REGISTRY=" + onDemand, "QTL_MONITOR=" + stack_.Folder() + "/no-such-monitor"});
    EXPECT_EQ(tried.status, 1);
    EXPECT_TRUE(Contains(tried.err, "could not be started")) << tried.err;
    // The two messages exclude each other, so the user learns whether the start was switched off
    // or went wrong.
    EXPECT_FALSE(Contains(tried.err, "AutoStart=0")) << tried.err;
}

TEST_F(DailyUse, PrinterNamesMatchWithoutCaseInEveryAlphabet) {
    ASSERT_TRUE(stack_.Start()) << stack_.Error();
    // Two letters outside ASCII, one Latin and one Greek. Folding only A to Z would leave them
    // different from the lower-case forms used below.
    const std::string name = "Talvik \u00dc \u03a9";  // Talvik Ü Ω
    ASSERT_TRUE(stack_.AddPrinter(name)) << stack_.Error();
    const CliResult version =
        stack_.Run({"version", "--printer", "talvik \u00fc \u03c9", "--json"});
    EXPECT_EQ(version.status, 0) << version.err;
    // The answer gives the name as the table spells it, not as the argument did.
    EXPECT_EQ(TextOf(version.out, "printer"), name);
    // The same printer is replaced, not added twice, and keeps its spelling.
    const CliResult replaced = stack_.Run(
        {"printers", "add", "TALVIK \u00dc \u03a9", "--device", stack_.Printer().LinkPath()});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(Contains(replaced.out, "Replaced printer \"" + name + "\"")) << replaced.out;
    const CliResult removed = stack_.Run({"printers", "remove", "talvik \u00fc \u03c9"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // The table held this one printer, so a second entry left by the replacement would still show
    // here.
    EXPECT_FALSE(Contains(ReadFileText(stack_.RegistryPath()), "Talvik")) << "removed";
}

}  // namespace
}  // namespace carrow_cli::testing
