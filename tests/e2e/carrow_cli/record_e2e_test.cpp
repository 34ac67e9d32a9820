// carrow --record against the virtual printer: the port monitor writes the
// operation's whole session into a new file of the user's alone, and a file
// or link already at the name is never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli_stack.h"
#include "qtl/session_script.h"

namespace carrow_cli::testing {
namespace {

// These tests run carrow with --record and compare what lies on disk with what the virtual printer
// saw. The fixture starts a stack with one USB printer; a test runs a command, then parses the
// recording and gathers its steps by direction to set them against the printer's received bytes.
// The refusal tests look at the opposite: files already there stay as they were and the printer
// receives nothing.
const std::string kExamples = EXAMPLES_DIR;
const std::string kPrinter = "Talvik Line 1";

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The bytes of a whole session by direction, seen from the host: written went to the printer, read
// came back from it.
struct Directions {
    std::string written;
    std::string read;
};

// Joins the steps in script order, so it does not matter how the session was cut into single
// writes and reads. Steps of other kinds, such as events, add nothing.
Directions Gather(const qtl::script::Script& script) {
    Directions seen;
    for (const auto& step : script.steps) {
        if (step.kind == qtl::script::StepKind::kWrite) {
            seen.written.append(step.bytes.begin(), step.bytes.end());
        } else if (step.kind == qtl::script::StepKind::kRead) {
            seen.read.append(step.bytes.begin(), step.bytes.end());
        }
    }
    return seen;
}

class CarrowRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(stack_.Start()) << stack_.Error();
        // The port USB001 matters: the download test expects the port kind "usb" and the reopening
        // of the port around the restart.
        ASSERT_TRUE(stack_.AddPrinter(kPrinter, "USB001")) << stack_.Error();
    }
    std::string Work(const std::string& name) const { return stack_.WorkFolder() + "/" + name; }

    CliStack stack_;
};

TEST_F(CarrowRecord, TheRecordingHoldsEveryByteOfTheOperationAndIsTheUsersAlone) {
    const std::string file = Work("download.script");
    const CliResult result =
        stack_.Run({"download", kExamples + "/QTLFW200.MOD", "--record", file});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "into " + file)) << result.err;
    EXPECT_TRUE(Contains(result.err, "The recording is complete: " + file)) << result.err;

    struct stat st {};
    // lstat does not follow links, so a symbolic link left at the name would fail the S_ISREG
    // check instead of passing as its target.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the file type but keeps the set-id and sticky bits, so exactly 0600 is
    // accepted and nothing beyond it.
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    const auto parsed = qtl::script::Parse(ReadFileText(file));
    ASSERT_TRUE(parsed.script.has_value()) << parsed.error;
    const auto& script = *parsed.script;
    EXPECT_EQ(script.Comment(qtl::script::kPrinterKey), kPrinter);
    EXPECT_EQ(script.Comment(qtl::script::kOperationKey), "download");
    EXPECT_EQ(script.Comment(qtl::script::kPortKindKey), "usb");
    EXPECT_TRUE(script.Comment(qtl::script::kToolKey)->starts_with("carrow "));
    // The recording names the real device node, while LinkPath is a link to it; canonical resolves
    // the link before the comparison.
    EXPECT_EQ(script.Comment(qtl::script::kNodeKey),
              std::filesystem::canonical(stack_.Printer().LinkPath()).string());

    // Exactly what the printer received, and the answers it gave.
    const Directions seen = Gather(script);
    // Equality, not containment: a missing, doubled or reordered byte in the recording fails here.
    EXPECT_EQ(seen.written, stack_.Printer().Received());
    EXPECT_TRUE(Contains(seen.written, ReadFileText(kExamples + "/QTLFW200.MOD")));
    EXPECT_TRUE(Contains(seen.read, "QTL7300 FW 2.00 QTLFW200.MOD"));
    // A USB printer's port is closed and opened again around the restart.
    std::vector<std::string> events;
    for (const auto& step : script.steps) {
        if (step.key == qtl::script::kEventKey) {
            events.push_back(step.text);
        }
    }
    EXPECT_GE(std::count(events.begin(), events.end(), "port opened"), 2) << ReadFileText(file);
    EXPECT_EQ(events.back(), "recording ends");
}

TEST_F(CarrowRecord, AFileOrLinkAtTheNameIsNeverWrittenThrough) {
    const std::string existing = Work("existing.script");
    WriteFile(existing, "keep me\n");
    const std::string target = Work("target-of-link");
    const std::string dangling = Work("dangling.script");
    // The link's target is not created. Opening the link for writing with O_CREAT would create it,
    // which the exists check at the end would reveal.
    ASSERT_EQ(::symlink(target.c_str(), dangling.c_str()), 0);
    const std::string toExisting = Work("to-existing.script");
    ASSERT_EQ(::symlink(existing.c_str(), toExisting.c_str()), 0);
    const std::string noFolder = Work("no-such-folder/x.script");
    // The four names are a plain file, a link to nothing, a link to a file with content, and a
    // path whose folder does not exist. The refusal has to quote the name as the user gave it.
    for (const std::string& file : {existing, dangling, toExisting, noFolder}) {
        const CliResult result = stack_.Run({"version", "--record", file});
        EXPECT_EQ(result.status, 1) << file << result.err;
        EXPECT_TRUE(Contains(result.err, file)) << result.err;
    }
    EXPECT_TRUE(Contains(stack_.Run({"version", "--record", existing}).err, "the file exists"));
    EXPECT_EQ(ReadFileText(existing), "keep me\n");
    EXPECT_FALSE(std::filesystem::exists(target));
    // Refused before the printer was touched.
    EXPECT_EQ(stack_.Printer().Received(), "");
}

TEST_F(CarrowRecord, RecordTakesAFile) {
    const CliResult result = stack_.Run({"version", "--record"});
    // A missing value is a usage error with status 2, unlike the status 1 of a recording that
    // cannot be created.
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(stack_.Printer().Received(), "");
}

}  // namespace
}  // namespace carrow_cli::testing
