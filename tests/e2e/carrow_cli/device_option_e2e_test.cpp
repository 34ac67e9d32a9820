// --device PATH against the virtual printer: version, download and settings
// on a one-off printer entry that the user's printer table never sees, and
// printers add with a port chosen by the node's kind.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_stack.h"
#include "json_reader.h"
#include "qtl/testing/printer_commands.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::JsonValue;
using qtl::json::ReadJson;

using qtl::testing::kAskIdentifiers;
using qtl::testing::kEnterOther;
using qtl::testing::kLeave;

const std::string kExamples = EXAMPLES_DIR;
const std::string kOldFirmware = "QTL7300 FW 1.23 QTLFW123.MOD";
const std::string kNewFirmware = "QTL7300 FW 2.00 QTLFW200.MOD";

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::string TextOf(const JsonValue& object, std::string_view name) {
    const JsonValue* member = object.Find(name);
    return member != nullptr ? member->text : std::string("(missing)");
}

class DeviceOption : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(stack_.Start()) << stack_.Error();
        temp_ = stack_.Folder() + "/tmp";
        std::filesystem::create_directories(temp_);
        tableBefore_ = ReadFileText(stack_.RegistryPath());
    }
    // carrow with --device <the virtual printer> and a private TMPDIR.
    CliResult RunOnDevice(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.end(), {"--device", stack_.Printer().LinkPath()});
        env.push_back("TMPDIR=" + temp_);
        return stack_.Run(args, env);
    }
    // The one-off printer left nothing behind: the user's table is as it
    // was and the private folder (table copy, monitor socket) is gone.
    void ExpectNothingLeft() {
        EXPECT_EQ(ReadFileText(stack_.RegistryPath()), tableBefore_);
        EXPECT_TRUE(std::filesystem::is_empty(temp_)) << "the private folder is left";
    }

    CliStack stack_;
    std::string temp_;
    std::string tableBefore_;
};

TEST_F(DeviceOption, VersionRunsOnAOneOffPrinter) {
    const CliResult result = RunOnDevice({"version", "--json"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::string error;
    const auto json = ReadJson(result.out, &error);
    ASSERT_TRUE(json.has_value()) << error;
    EXPECT_EQ(TextOf(*json, "printer"), "Talvik on " + stack_.Printer().LinkPath());
    ASSERT_NE(json->Find("identifiers"), nullptr);
    EXPECT_EQ(TextOf(*json->Find("identifiers"), "mod"), kOldFirmware);
    // A pseudo-terminal is a serial line: the port is COM1:.
    EXPECT_EQ(stack_.Printer().Received(), kEnterOther + kAskIdentifiers + kLeave);
    ExpectNothingLeft();
}

TEST_F(DeviceOption, DownloadRunsOnAOneOffPrinter) {
    const std::string file = kExamples + "/QTLFW200.MOD";
    const CliResult result = RunOnDevice({"download", file});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "into \"Talvik on " + stack_.Printer().LinkPath() + "\""))
        << result.err;
    EXPECT_TRUE(Contains(result.out, "  Firmware   (.MOD)  " + kNewFirmware + "\n")) << result.out;
    // Load mode, the load command (seven bytes), the whole file, leave.
    const std::string content = ReadFileText(file);
    const std::string received = stack_.Printer().Received();
    ASSERT_EQ(received.size(), kEnterOther.size() + 7 + content.size() + kLeave.size());
    EXPECT_EQ(received.substr(0, kEnterOther.size() + 4), kEnterOther + "\x1BMod");
    EXPECT_EQ(received.substr(kEnterOther.size() + 7), content + kLeave);
    ExpectNothingLeft();
}

// The settings dialogue waits a fixed time for each answer: carrow runs at a
// quarter of the real pace, as in the other settings cases.
TEST_F(DeviceOption, SettingsAreReadFromAndWrittenToAOneOffPrinter) {
    const std::vector<std::string> pace = {"QTL_TIME_SCALE=0.25"};
    const std::string reference = kExamples + "/QTL7300.ref";
    const std::string out = stack_.WorkFolder() + "/printer.ini";
    const CliResult read = RunOnDevice({"settings", "read", out, "--ref", reference}, pace);
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    const std::string ini = ReadFileText(out);
    EXPECT_TRUE(Contains(ini, "MODFILE= QTLFW123.MOD")) << ini;
    EXPECT_TRUE(Contains(ini, "DENSITY= 5")) << ini;
    EXPECT_TRUE(stack_.Printer().Received().starts_with(kEnterOther + kAskIdentifiers + kLeave));

    std::string edited = ini;
    edited.replace(edited.find("DENSITY= 5"), 10, "DENSITY= 3");
    WriteFile(out, edited);
    const CliResult write = RunOnDevice({"settings", "write", out, "--ref", reference}, pace);
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    EXPECT_TRUE(Contains(stack_.Printer().Received(), "\x1b[16;3%u")) << "set density to 3";
    ExpectNothingLeft();
}

TEST_F(DeviceOption, AMissingNodeIsRefusedBeforeAnythingStarts) {
    const CliResult result =
        stack_.Run({"version", "--device", "/dev/ttyUSB97"}, {"TMPDIR=" + temp_});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "the device /dev/ttyUSB97 does not exist")) << result.err;
    EXPECT_TRUE(Contains(result.err, "carrow ports")) << result.err;
    ExpectNothingLeft();
}

TEST_F(DeviceOption, PrintersAddChoosesThePortByTheNodesKind) {
    const std::string link = stack_.Printer().LinkPath();
    const CliResult added =
        stack_.Run({"printers", "add", "Talvik Bench", "--device", link, "--default", "--json"});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    std::string error;
    const auto json = ReadJson(added.out, &error);
    ASSERT_TRUE(json.has_value()) << error;
    EXPECT_EQ(TextOf(*json, "port"), "COM1:");
    EXPECT_TRUE(json->Find("port_derived")->boolean);
    EXPECT_TRUE(json->Find("may_open")->boolean);

    // A second serial printer gets the next free COM port; the table keeps
    // the device path as given.
    const CliResult second = stack_.Run({"printers", "add", "Talvik Spare", "--device", link});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(Contains(second.out, "(port COM2:, device " + link + ")")) << second.out;
    EXPECT_TRUE(
        Contains(second.err, "The node is a serial line: the printer gets the serial port COM2:"))
        << second.err;

    // The entry works: the version query goes out as over a serial line.
    const CliResult version = stack_.Run({"version", "--printer", "Talvik Bench"});
    ASSERT_EQ(version.status, 0) << version.out << version.err;
    EXPECT_EQ(stack_.Printer().Received(), kEnterOther + kAskIdentifiers + kLeave);
}

// A node the user may not open (a sysctl file that nobody may write stands in
// for it, as the tests may run as root): carrow and the monitor's event log
// name the node, its group and what to do.
TEST_F(DeviceOption, AccessDeniedNamesTheNodeItsGroupAndTheFix) {
    const std::string node = "/proc/sys/kernel/version";
    const CliResult added =
        stack_.Run({"printers", "add", "Talvik Locked", "--device", node, "--default"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_TRUE(Contains(added.err, "Warning: Access to " + node + " is denied")) << added.err;

    const CliResult version = stack_.Run({"version"});
    EXPECT_EQ(version.status, 1);
    const std::string advice = "Access to " + node +
                               " is denied: it belongs to the group root (-r--r--r--) and "
                               "joining a group would not let you open it. Fix: ask an "
                               "administrator";
    EXPECT_TRUE(Contains(version.err, "ERROR_ACCESS_DENIED")) << version.err;
    EXPECT_TRUE(Contains(version.err, "\n" + advice)) << version.err;
    EXPECT_TRUE(Contains(ReadFileText(stack_.Folder() + "/events.log"),
                         "Cannot open " + node + " for printer \"Talvik Locked\": " + advice));
}

}  // namespace
}  // namespace carrow_cli::testing
