// Batches without printers: reading and checking plans, the workers'
// progress lines, and the judgement of a finished step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch_plan.h"
#include "batch_plan_check.h"
#include "batch_progress_feed.h"
#include "batch_step.h"

namespace qtl::batch {
namespace {

namespace fs = std::filesystem;

// The worker program's name in the judgements' messages.
constexpr std::string_view kWorker = "carrow";

// True when at least one error holds the text at the wanted line; other errors in the list do not
// count against it. A negative line matches errors at any line. 0 is no wildcard: it is the line
// of errors that concern the plan as a whole, such as "no steps".
bool AnyErrorHas(const std::vector<PlanError>& errors, int line, std::string_view part) {
    for (const PlanError& error : errors) {
        if ((line < 0 || error.line == line) && error.message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string Listed(const std::vector<PlanError>& errors) {
    std::string text;
    for (const PlanError& error : errors) {
        text += FormatPlanError("plan.toml", error) + "\n";
    }
    return text;
}

// ReadPlan works on the text alone, so the files and printers named here need not exist. The
// second, short plan shows the defaults.
TEST(BatchPlanRead, AWholePlan) {
    const PlanReading reading = ReadPlan(R"(
printers = ["Talvik Line 0", { device = "/dev/ttyUSB3" }]
parallel = 2
stop_on_failure = false
retries = 1

[[steps]]
version = true
[[steps]]
download = "fw/QTLFW200.MOD"
expect = "changed"
[[steps]]
settings_write = "site.ini"
ref = "QTL7300.ref"
[[steps]]
settings_read = "backup/{printer}.ini"
[[steps]]
verify = true
)",
                                         "plan.toml");
    ASSERT_TRUE(reading.errors.empty()) << Listed(reading.errors);
    const Plan& plan = reading.plan;
    ASSERT_EQ(plan.printers.size(), 2u);
    EXPECT_EQ(plan.printers[0].name, "Talvik Line 0");
    EXPECT_EQ(plan.printers[1].device, "/dev/ttyUSB3");
    EXPECT_EQ(plan.parallel, 2);
    EXPECT_FALSE(plan.stopOnFailure);
    EXPECT_EQ(plan.retries, 1);
    ASSERT_EQ(plan.steps.size(), 5u);
    EXPECT_EQ(plan.steps[0].kind, StepKind::Version);
    EXPECT_EQ(plan.steps[1].kind, StepKind::Download);
    EXPECT_EQ(plan.steps[1].file, "fw/QTLFW200.MOD");
    EXPECT_EQ(plan.steps[1].expect, "changed");
    EXPECT_EQ(plan.steps[1].line, 9);
    EXPECT_EQ(plan.steps[2].reference, "QTL7300.ref");
    EXPECT_EQ(plan.steps[3].kind, StepKind::SettingsRead);
    EXPECT_EQ(plan.steps[4].kind, StepKind::Verify);

    const PlanReading defaults = ReadPlan("printers = \"all\"\n[[steps]]\nversion = true\n", "p");
    ASSERT_TRUE(defaults.errors.empty()) << Listed(defaults.errors);
    EXPECT_TRUE(defaults.plan.allPrinters);
    // Left unset instead of given a number: the default is the count of the printers, which is
    // known only once CheckPlan has resolved them.
    EXPECT_FALSE(defaults.plan.parallel.has_value());
    EXPECT_TRUE(defaults.plan.stopOnFailure);
    EXPECT_EQ(defaults.plan.retries, 0);
}

TEST(BatchPlanRead, ErrorsNameTheirLine) {
    const std::string steps = "[[steps]]\nversion = true\n";
    struct Case {
        std::string text;
        int line;  // -1: any
        const char* part;
    };
    const Case cases[] = {
        {"printers = [\"a\"]\nparalel = 2\n" + steps, 2, "unknown key 'paralel'"},
        {"printers = [\"a\"]\nparallel = \"8\"\n" + steps, 2, "parallel must be a whole number"},
        {"printers = [\"a\"]\nparallel = 0\n" + steps, 2, "between 1 and"},
        {"printers = [\"a\"]\nretries = -1\n" + steps, 2, "retries must lie between 0"},
        {"printers = [\"a\"]\nstop_on_failure = 1\n" + steps, 2, "true or false"},
        {"printers = \"some\"\n" + steps, 1, "printers must be \"all\""},
        {"printers = []\n" + steps, 1, "empty list"},
        {"printers = [\"a\", 3]\n" + steps, 1, "each printer must be"},
        {"printers = [{ devise = \"/dev/x\" }]\n" + steps, 1, "unknown key 'devise'"},
        {"printers = [\"a\"]\n", 0, "no steps"},
        {steps, 0, "names no printers"},
        {"printers = [\"a\"]\n[[steps]]\nversion = true\ndownload = \"x.MOD\"\n", 2,
         "one action per step"},
        {"printers = [\"a\"]\n[[steps]]\nexpect = \"verified\"\n", 2, "without an action"},
        {"printers = [\"a\"]\n[[steps]]\nversion = true\nexpect = \"verified\"\n", 2,
         "expect belongs to a download"},
        {"printers = [\"a\"]\n[[steps]]\ndownload = \"x.MOD\"\nexpect = \"fine\"\n", 4,
         "expect must be"},
        {"printers = [\"a\"]\n[[steps]]\ndownload = 5\n", 3, "download must be a text"},
        {"printers = [\"a\"]\n[[steps]]\nversion = false\n", 3, "makes no step"},
        {"printers = [\"a\"]\n[[steps]]\nverify = true\n[[steps]]\ndownload = \"x.MOD\"\n", 2,
         "no download comes before it"},
        {"printers = [\"a\"]\n[[steps]]\nrestart = true\n", 3, "unknown key 'restart'"},
        {"printers = [\"a\"\n", -1, ""},  // not TOML: toml++'s own words
    };
    for (const Case& c : cases) {
        const PlanReading reading = ReadPlan(c.text, "plan.toml");
        EXPECT_TRUE(AnyErrorHas(reading.errors, c.line, c.part)) << "plan:\n"
                                                                 << c.text << "errors:\n"
                                                                 << Listed(reading.errors);
    }
    EXPECT_EQ(FormatPlanError("p.toml", {3, "bad"}), "p.toml:3: bad");
    EXPECT_EQ(FormatPlanError("p.toml", {0, "bad"}), "p.toml: bad");
}

// The front end's advice in the plan check's messages.
const PlanAdvice kAdvice{"add them with 'tool add'", "'tool ports' lists the nodes",
                         "'tool list' lists the printer table"};

// A plan folder with the files the steps name.
class BatchPlanCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/carrow-batch-plan-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
        // The record ends at the zero byte; the data goes on behind it.
        constexpr char kImage[] = "image\x01$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\x00 data";
        // The length is given because a string made from the bare array would stop at the zero
        // byte. sizeof also counts the literal's closing zero, which the -1 takes off, so the file
        // holds the embedded zero and the data behind it.
        Write("QTLFW200.MOD", std::string(kImage, sizeof kImage - 1));
        Write("NOREC.MOD", "image without a record");
        Write("EMPTY.MOD", "");
        Write("site.ini", "[Settings]\n");
        Write("QTL7300.ref", "ref\n");
        fs::create_directory(folder_ / "backup");
        fs::create_directory(folder_ / "noref");
        // No reference file lies beside this one, so a settings_write of it without a ref is
        // refused. The same step with site.ini passes, with QTL7300.ref in its folder.
        Write("noref/other.ini", "[Settings]\n");
        table_ = {{u"Talvik Line 0", u"COM1:", u"/dev/ttyS0", 0, 0, u"QTL7300"},
                  {u"Talvik Line 1", u"COM2:", u"/dev/ttyS1", 0, 0, u"QTL7300"},
                  {u"Office Laser", u"LPT1:", u"/dev/usb/lp0", 0, 0, u"Other"}};
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Write(const std::string& name, const std::string& data) {
        std::ofstream(folder_ / name, std::ios::binary) << data;
    }
    // Checks against the files and table_ as they are at the time of the call, so a test may
    // change either between calls. An error of reading fails the test without ending it, as ASSERT
    // cannot be used in a method that returns a value.
    PlanCheck Check(const std::string& text) {
        const PlanReading reading = ReadPlan(text, Plan());
        EXPECT_TRUE(reading.errors.empty()) << Listed(reading.errors);
        return CheckPlan(reading.plan, Plan(), table_, kAdvice);
    }
    // Just a name: no such file is written, since ReadPlan gets the text itself. Its folder
    // counts, because relative files are looked for beside the plan. Inside this fixture Plan
    // means this method and hides the type of that name.
    std::string Plan() const { return (folder_ / "plan.toml").string(); }

    fs::path folder_;
    std::vector<qtl::spooler::PrinterRecord> table_;
};

// Follows one plan from its text to the run plan. Names match whatever their case, relative files
// become paths in the plan's folder, and {printer} stays in a step's file until FileFor fills it
// in for one target.
TEST_F(BatchPlanCheck, ResolvesPrintersAndFilesBesideThePlan) {
    const PlanCheck check = Check(R"(
printers = ["talvik line 1", "Talvik Line 0"]
parallel = 1
[[steps]]
download = "QTLFW200.MOD"
[[steps]]
settings_write = "site.ini"
[[steps]]
settings_read = "backup/{printer}.ini"
ref = "QTL7300.ref"
[[steps]]
verify = true
)");
    ASSERT_TRUE(check.errors.empty()) << Listed(check.errors);
    const RunPlan& plan = check.plan;
    ASSERT_EQ(plan.targets.size(), 2u);
    // The table's spelling, in the plan's order.
    EXPECT_EQ(plan.targets[0].printer, "Talvik Line 1");
    EXPECT_EQ(plan.targets[1].label, "Talvik Line 0");
    EXPECT_EQ(plan.parallel, 1u);
    ASSERT_EQ(plan.steps.size(), 4u);
    EXPECT_EQ(plan.steps[0].file, (folder_ / "QTLFW200.MOD").string());
    // The record begins behind the $MOD$ mark and ends before the zero byte, so neither the mark
    // nor the data behind it is part of the identifier.
    EXPECT_EQ(plan.steps[0].record, "QTL7300 FW 2.00 QTLFW200.MOD");
    EXPECT_EQ(FileFor(plan.steps[2], plan.targets[0]),
              (folder_ / "backup/Talvik Line 1.ini").string());

    const PlanCheck all = Check("printers = \"all\"\n[[steps]]\nversion = true\n");
    ASSERT_TRUE(all.errors.empty()) << Listed(all.errors);
    ASSERT_EQ(all.plan.targets.size(), 2u);  // not the office laser
    EXPECT_EQ(all.plan.parallel, 2u);        // all at once by default
}

// These plans read well but cannot work on this machine. Check itself fails on an error of
// reading, so each case must be sound TOML with known keys and leave its fault to CheckPlan.
TEST_F(BatchPlanCheck, ProblemsOfTheMachineAreFoundBeforeAnyPrinterIsTouched) {
    struct Case {
        std::string text;
        const char* part;
    };
    const std::string one = "printers = [\"Talvik Line 0\"]\n";
    const std::string two = "printers = [\"Talvik Line 0\", \"Talvik Line 1\"]\n";
    // A link that anyone could have put in a folder every user may write.
    fs::create_directory(folder_ / "shared");
    // create_directory is subject to the umask, so the rights are set outright. perms::all is 0777
    // without the sticky bit, which lets any user replace entries in the folder.
    fs::permissions(folder_ / "shared", fs::perms::all);
    fs::create_symlink(folder_ / "site.ini", folder_ / "shared/Talvik Line 0.ini");
    // cases[0] and cases[2] are used again by index below, so new cases belong at the end. The
    // plans with two printers matter: a second spelling of a name still counts as the same
    // printer, and a backup file without {printer} is refused because both printers would write
    // it.
    const Case cases[] = {
        {"printers = [\"Talvik Line 9\"]\n[[steps]]\nversion = true\n", "unknown printer"},
        {"printers = [\"Talvik Line 0\", \"TALVIK LINE 0\"]\n[[steps]]\nversion = true\n",
         "named twice"},
        {"printers = [{ device = \"/dev/no-such-node\" }]\n[[steps]]\nversion = true\n",
         "no device node"},
        {one + "[[steps]]\ndownload = \"MISSING.MOD\"\n", "cannot download"},
        {one + "[[steps]]\ndownload = \"EMPTY.MOD\"\n", "cannot download"},
        {one + "[[steps]]\ndownload = \"site.ini\"\n", "cannot tell the type"},
        {one + "[[steps]]\ndownload = \"NOREC.MOD\"\nexpect = \"verified\"\n",
         "can never be verified"},
        {one + "[[steps]]\nsettings_write = \"missing.ini\"\n", "cannot read the settings file"},
        {one + "[[steps]]\nsettings_write = \"noref/other.ini\"\n", "no reference file"},
        {one + "[[steps]]\nsettings_write = \"site.ini\"\nref = \"none.ref\"\n",
         "cannot read the reference file"},
        {two + "[[steps]]\nsettings_read = \"backup/all.ini\"\n", "put {printer} in its name"},
        {one + "[[steps]]\nsettings_read = \"nofolder/{printer}.ini\"\n", "does not exist"},
        {one + "[[steps]]\nsettings_read = \"shared/{printer}.ini\"\n",
         "is a symbolic link that is not followed: other users may write its folder"},
        {two + "[[steps]]\nsettings_write = \"{printer}.ini\"\n", "cannot read the settings"},
    };
    for (const Case& c : cases) {
        const PlanCheck check = Check(c.text);
        EXPECT_TRUE(AnyErrorHas(check.errors, -1, c.part)) << c.text << Listed(check.errors);
    }
    // The front end's advice says what to do about a printer not found.
    EXPECT_TRUE(
        AnyErrorHas(Check(cases[0].text).errors, 1,
                    "unknown printer \"Talvik Line 9\": 'tool list' lists the printer table"));
    EXPECT_TRUE(AnyErrorHas(Check(cases[2].text).errors, 1,
                            "is plugged in ('tool ports' lists the nodes)"));
    // The family has no printer at all.
    table_.resize(0);
    // Check now uses the emptied table. "all" then stands for no printers, which is an error and
    // not a run with nothing to do.
    EXPECT_TRUE(AnyErrorHas(Check("printers = \"all\"\n[[steps]]\nversion = true\n").errors, -1,
                            "holds no printer"));
    EXPECT_TRUE(AnyErrorHas(Check("printers = \"all\"\n[[steps]]\nversion = true\n").errors, 0,
                            "no printer of the family: add them with 'tool add'"));
}

// A tag must be a single file name, so slash, backslash and line break each become an underscore,
// and a leading dot gets one in front. "../etc/passwd" thus has both slashes replaced and one
// underscore added: "_.._etc_passwd".
TEST(BatchFileTag, PrinterNamesAreSafeInFileNames) {
    EXPECT_EQ(FileTagOf("Talvik Line 0"), "Talvik Line 0");
    EXPECT_EQ(FileTagOf("../etc/passwd"), "_.._etc_passwd");
    EXPECT_EQ(FileTagOf(".hidden"), "_.hidden");
    EXPECT_EQ(FileTagOf("a\nb\\c"), "a_b_c");
    EXPECT_EQ(FileTagOf(""), "_");
    ResolvedStep step;
    step.file = "/backup/{printer}/{printer}.ini";
    Target target;
    target.fileTag = "P{printer}";  // a tag that holds the field is not expanded again
    // Both fields are filled. Searching the result again from the start would find the field
    // inside the inserted tag and never come to an end.
    EXPECT_EQ(FileFor(step, target), "/backup/P{printer}/P{printer}.ini");
}

TEST(BatchWorker, ProgressLines) {
    // "P 42 " is 5 characters and the status 16, so 21 cuts off just the line break that ends the
    // feed line. The break inside the status has become a space, since it would otherwise split
    // the message in two.
    const auto entry = ParseFeedLine(FeedLine(42, "Downloading\nfile").substr(0, 21));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->percent, 42);
    EXPECT_EQ(entry->status, "Downloading file");
    const auto none = ParseFeedLine("P -1 Opening port");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->percent, -1);
    for (const char* bad : {"", "P", "X 10 a", "P 101 a", "P -2 a", "P x a"}) {
        // The percentage runs from -1 to 100: both neighbours, -2 and 101, are refused, as are a
        // line without its fields, another first letter and a letter in place of the number.
        EXPECT_FALSE(ParseFeedLine(bad).has_value()) << bad;
    }
}

// The worker hands the batch the operation layer's progress events, so that
// the batch view tells what the printer does with the figures of its pages.
TEST(BatchWorker, ProgressLinesCarryTheLayersEvents) {
    qtlops::ProgressEvent pages;
    pages.step = qtlops::ProgressStep::SendingPages;
    pages.bytesSent = 2048;
    pages.bytesTotal = 65536;
    const std::string line = FeedLine(3, "Downloading ...", pages);
    // The event goes between percentage and status as a step name behind an @ and three figures:
    // mostSeconds, here 0, then the bytes sent and the bytes in total.
    EXPECT_EQ(line, "P 3 @pages,0,2048,65536 Downloading ...\n");
    const auto entry = ParseFeedLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->percent, 3);
    EXPECT_EQ(entry->status, "Downloading ...");
    EXPECT_EQ(entry->event.step, qtlops::ProgressStep::SendingPages);
    EXPECT_EQ(entry->event.bytesSent, 2048u);
    EXPECT_EQ(entry->event.bytesTotal, 65536u);

    const auto settling = ParseFeedLine("P -1 @settling,10,0,0 Get Version successful");
    ASSERT_TRUE(settling.has_value());
    EXPECT_EQ(settling->event.step, qtlops::ProgressStep::Settling);
    EXPECT_EQ(settling->event.mostSeconds, 10);
    // A line whose event cannot be read is no feed line: the view never
    // shows made-up figures.
    for (const char* bad : {"P 3 @pages,0,2048 Downloading", "P 3 @sleeping,0,0,0 x",
                            "P 3 @pages,0,70000,65536 x", "P 3 @pages,-1,0,0 x", "P 3 @pages"}) {
        // In turn: one figure short, an unknown step name, more sent than there is in total (70000
        // of 65536), a negative figure, and a name with no figures.
        EXPECT_FALSE(ParseFeedLine(bad).has_value()) << bad;
    }
}

// JudgeStep turns a worker's exit status and JSON into an outcome. A download that passes leaves
// its identifier in expected, and a later verify compares the printer's report with what is stored
// there.
TEST(BatchJudge, DownloadsAndVerifyAgainstThePlan) {
    const std::string record = "QTL7300 FW 2.00 QTLFW200.MOD";
    ResolvedStep download;
    download.kind = StepKind::Download;
    download.type = DL_MOD;
    download.record = record;
    struct Case {
        const char* name;
        std::optional<std::string> expect;
        int exitStatus;
        std::string output;
        bool passed;
        const char* verdict;
        const char* message;
    };
    // Exit status 0 alone is not enough: without JSON the step still fails, and so does a result
    // the plan did not ask for. The verdict then stays the worker's own, so passed can be false
    // beside "verified". 137 is 128 + 9, the shell's way to report signal 9.
    const Case cases[] = {
        {"verified", "verified", 0, R"({"verdict":"verified","changed":null})", true, "verified",
         ""},
        {"changed where verified is expected", "verified", 0,
         R"({"verdict":"changed","changed":true})", false, "changed", "the plan expects verified"},
        {"changed expected, identifier the same", "changed", 0,
         R"({"verdict":"verified","changed":false})", false, "verified", "did not change"},
        {"the worker's own error, first line", std::nullopt, 1,
         R"({"verdict":"mismatch","error":"the printer does not hold the file.\nWhat to do"})",
         false, "mismatch", "the printer does not hold the file."},
        {"a library failure", std::nullopt, 1,
         R"({"result":258,"result_hex":"0x00000102","result_name":"WAIT_TIMEOUT","meaning":"no answer"})",
         false, "failed", "0x00000102 WAIT_TIMEOUT: no answer"},
        {"a worker that ended without JSON", std::nullopt, 0, "", false, "failed", "exit status 0"},
        {"a worker killed", std::nullopt, 137, "", false, "failed", "signal 9"},
    };
    for (const Case& c : cases) {
        download.expect = c.expect;
        ExpectedIdentifiers expected{};
        const StepOutcome outcome = JudgeStep(kWorker, download, c.exitStatus, c.output, expected);
        EXPECT_EQ(outcome.passed, c.passed) << c.name;
        EXPECT_EQ(outcome.verdict, c.verdict) << c.name;
        EXPECT_NE(outcome.message.find(c.message), std::string::npos)
            << c.name << ": " << outcome.message;
        // Slot 0 takes the identifier of a DL_MOD download. It is filled only on a pass, so a
        // failed download leaves nothing for a verify to count on.
        EXPECT_EQ(expected[0], c.passed ? record : "") << c.name;
    }

    ResolvedStep verify;
    verify.kind = StepKind::Verify;
    ExpectedIdentifiers expected{};
    expected[0] = record;
    const StepOutcome same = JudgeStep(
        kWorker, verify, 0,
        R"({"identifiers_text":"$MOD$ QTL7300 FW 2.00 QTLFW200.MOD;$MOD$ QTL7300 LD 1.0 L.FRM"})",
        expected);
    // The report lists two identifiers parted by a semicolon, each behind a $MOD$ mark that the
    // expected one lacks. One match is enough; the LD entry was not expected and does not fail the
    // step.
    EXPECT_TRUE(same.passed) << same.message;
    EXPECT_EQ(same.verdict, "verified");
    const StepOutcome other =
        JudgeStep(kWorker, verify, 0,
                  R"({"identifiers_text":"$MOD$ QTL7300 FW 1.23 QTLFW123.MOD"})", expected);
    EXPECT_FALSE(other.passed);
    EXPECT_EQ(other.verdict, "mismatch");
    EXPECT_NE(other.message.find("the printer reports QTL7300 FW 1.23 QTLFW123.MOD"),
              std::string::npos)
        << other.message;
}

// A download cut short by the end of the port monitor, judged again by the
// version query that follows once a monitor runs.
TEST(BatchJudge, TheIdentifiersReadAgainAfterThePortMonitorEnded) {
    const std::string record = "QTL7300 FW 2.00 QTLFW200.MOD";
    ResolvedStep download;
    download.kind = StepKind::Download;
    download.type = DL_MOD;
    download.record = record;
    struct Case {
        const char* name;
        int exitStatus;
        std::string output;
        bool passed;
        bool inLoadMode;
        const char* says;
    };
    // What decides is the printer's answer to the version query, not how the download ended. A
    // query that succeeds also ends the doubt about load mode, even when the old identifier comes
    // back; a failed query leaves it standing.
    const std::vector<Case> cases = {
        {"the printer took the file", 0,
         R"({"identifiers_text":"$MOD$ QTL7300 FW 2.00 QTLFW200.MOD"})", true, false,
         "reports the file's identifier QTL7300 FW 2.00 QTLFW200.MOD: it took the file"},
        {"the old module is still there", 0,
         R"({"identifiers_text":"$MOD$ QTL7300 FW 1.23 QTLFW123.MOD"})", false, false,
         "the printer reports QTL7300 FW 1.23 QTLFW123.MOD, not the file's"},
        {"no identifier of the type", 0, R"({"identifiers_text":""})", false, false,
         "the printer reports no identifier"},
        {"the query failed too", 1,
         R"({"result_hex":"0x6ba","result_name":"RPC_S_SERVER_UNAVAILABLE"})", false, true,
         "could not be read again (result 0x6ba RPC_S_SERVER_UNAVAILABLE)"},
    };
    for (const Case& c : cases) {
        StepOutcome outcome;
        MarkMonitorEnded(outcome, true);
        // MarkMonitorEnded has to come first: it raises the doubt about load mode, which
        // JudgeRecheck then settles or keeps in the same outcome.
        ASSERT_TRUE(outcome.mayBeInLoadMode);
        ExpectedIdentifiers expected{};
        JudgeRecheck(kWorker, download, c.exitStatus, c.output, outcome, expected);
        EXPECT_EQ(outcome.passed, c.passed) << c.name;
        EXPECT_EQ(outcome.mayBeInLoadMode, c.inLoadMode) << c.name;
        EXPECT_EQ(expected[0], c.passed ? record : "") << c.name;
        const std::string& said = c.passed ? outcome.note : outcome.message;
        // Every account names the monitor's end, never the printer's line.
        EXPECT_NE(said.find("the port monitor (qtl-monitor) ended during the download, after all "
                            "the file's data had been sent"),
                  std::string::npos)
            << c.name << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(said.find("offline"), std::string::npos) << c.name << ": " << said;
    }
    // Only a worker that reached no monitor at all says so.
    EXPECT_TRUE(MonitorWasUnreached(R"({"result":1722})"));
    // 1722 is 0x6ba in decimal, the RPC_S_SERVER_UNAVAILABLE of the last case above. Another
    // result, or output that is no JSON, is not taken as a monitor out of reach.
    EXPECT_FALSE(MonitorWasUnreached(R"({"result":536870915})"));
    EXPECT_FALSE(MonitorWasUnreached("not json"));
}

}  // namespace
}  // namespace qtl::batch
