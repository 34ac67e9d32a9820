// carrow run as a subprocess, as a user runs it, against the virtual printer
// behind the port monitor: each command's output, the JSON object, the
// progress lines, exit statuses and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli_stack.h"
#include "json_reader.h"
#include "qtl/testing/other_user.h"
#include "qtl/testing/printer_commands.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::JsonValue;
using qtl::json::ReadJson;

const std::string kExamples = EXAMPLES_DIR;
const std::string kPrinter = "Talvik Line 1";

// The virtual printer's firmware identifier before a download, and the one
// that examples/QTLFW200.MOD carries.
const std::string kOldFirmware = "QTL7300 FW 1.23 QTLFW123.MOD";
const std::string kNewFirmware = "QTL7300 FW 2.00 QTLFW200.MOD";

JsonValue Json(const std::string& out) {
    std::string error;
    const std::optional<JsonValue> value = ReadJson(out, &error);
    EXPECT_TRUE(value.has_value()) << error << " in: " << out;
    return value.value_or(JsonValue{});
}

std::string TextOf(const JsonValue& object, std::string_view name) {
    const JsonValue* member = object.Find(name);
    EXPECT_NE(member, nullptr) << name;
    return member != nullptr ? member->text : std::string();
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class CarrowCli : public ::testing::Test {
  protected:
    void StartWithPrinter(const std::vector<std::string>& simArgs = {}) {
        ASSERT_TRUE(stack_.Start(simArgs)) << stack_.Error();
        ASSERT_TRUE(stack_.AddPrinter(kPrinter)) << stack_.Error();
    }
    std::string Work(const std::string& name) const { return stack_.WorkFolder() + "/" + name; }

    CliStack stack_;
};

TEST_F(CarrowCli, PrintersAreAddedListedReplacedAndRemoved) {
    ASSERT_TRUE(stack_.Start()) << stack_.Error();
    const std::string link = stack_.Printer().LinkPath();

    CliResult empty = stack_.Run({"printers"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_TRUE(Contains(empty.err, "No printer of the family")) << empty.err;

    CliResult added =
        stack_.Run({"printers", "add", kPrinter, "--port", "COM1:", "--device", link, "--default"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_TRUE(Contains(added.out, "Added printer \"Talvik Line 1\"")) << added.out;
    ASSERT_EQ(stack_
                  .Run({"printers", "add", "Talvik Line 2", "--port", "USB001", "--device",
                        "/dev/usb/lp9"})
                  .status,
              0);
    // A printer outside the family is kept in the table but not listed.
    const CliResult other =
        stack_.Run({"printers", "add", "Office Laser", "--port", "LPT1:", "--device", link});
    EXPECT_EQ(other.status, 0);
    EXPECT_TRUE(Contains(other.err, "does not begin with \"Talvik\"")) << other.err;

    const CliResult listed = stack_.Run({"printers"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(Contains(listed.out, "* Talvik Line 1  COM1:   " + link + "\n")) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "  Talvik Line 2  USB001  /dev/usb/lp9\n")) << listed.out;
    EXPECT_FALSE(Contains(listed.out, "Office")) << listed.out;

    const JsonValue json = Json(stack_.Run({"printers", "--json"}).out);
    const JsonValue* printers = json.Find("printers");
    ASSERT_NE(printers, nullptr);
    ASSERT_EQ(printers->items.size(), 2u);
    EXPECT_EQ(TextOf(printers->items[0], "name"), kPrinter);
    EXPECT_EQ(TextOf(printers->items[0], "device"), link);
    EXPECT_TRUE(printers->items[0].Find("default")->boolean);
    EXPECT_FALSE(printers->items[1].Find("default")->boolean);

    // Names compare without regard to case: the same printer is replaced and
    // keeps its spelling.
    const CliResult replaced = stack_.Run(
        {"printers", "add", "TALVIK LINE 2", "--port", "COM2:", "--device", "/dev/ttyS1"});
    EXPECT_EQ(replaced.status, 0);
    EXPECT_TRUE(Contains(replaced.out, "Replaced printer \"Talvik Line 2\"")) << replaced.out;

    const CliResult removed = stack_.Run({"printers", "remove", "talvik line 1"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(Contains(removed.out, "Removed printer \"Talvik Line 1\"")) << removed.out;
    const CliResult after = stack_.Run({"printers"});
    EXPECT_EQ(after.out.find("Talvik Line 1"), std::string::npos) << after.out;
    EXPECT_TRUE(Contains(after.out, "  Talvik Line 2  COM2:  /dev/ttyS1\n")) << after.out;

    const CliResult gone = stack_.Run({"printers", "remove", "Talvik Line 1"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(Contains(gone.err, "no printer named \"Talvik Line 1\"")) << gone.err;
}

TEST_F(CarrowCli, PrinterTableThatCannotBeWrittenIsAFailure) {
    // A path below a plain file cannot be written, whoever runs the test.
    WriteFile(stack_.Folder() + "/plain", "x");
    const CliResult result =
        stack_.Run({"printers", "add", kPrinter, "--port", "COM1:", "--device", "/dev/null"},
                   {"QTL_REGISTRY=" + stack_.Folder() + "/plain/registry.reg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "cannot write the printer table")) << result.err;
    EXPECT_TRUE(Contains(result.err, "What to do")) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(CarrowCli, VersionPrintsOneIdentifierPerModuleType) {
    StartWithPrinter();
    const CliResult result = stack_.Run({"version"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "Module identifiers of \"Talvik Line 1\"")) << result.err;
    for (const std::string& line : {"  Firmware   (.MOD)  " + kOldFirmware,
                                    std::string("  Loader     (.FRM)  LOADER 2.01 QTLLD201.FRM"),
                                    std::string("  Bootstrap  (.BST)  BOOTSTRAP 1.02 QTLBS102.BST"),
                                    std::string("  MSR        (.MSR)  MSR 1.05 QTLMS105.MSR")}) {
        EXPECT_TRUE(Contains(result.out, line + "\n")) << line << "\n" << result.out;
    }
    // Standard output holds the identifiers alone: `carrow version > ids.txt`.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 7) << result.out;
    EXPECT_EQ(result.out.rfind("  Firmware   (.MOD)  ", 0), 0u) << result.out;
    // Not a terminal: one line per status change on standard error, with the
    // elapsed time.
    EXPECT_TRUE(Contains(result.err, "]  Opening printer port ....  pls wait ..\n")) << result.err;
    EXPECT_TRUE(Contains(result.err, "]  Exit loader mode\n")) << result.err;
    // Then the wait while the printer leaves its load mode.
    EXPECT_TRUE(
        Contains(result.err, "]  Get Version successful !!! Exit loader mode,.. pls wait..\n"))
        << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Work("Carrow.log")));
}

// A printer whose node is not there (unplugged) fails at once, at the real
// pace, naming the node: no retry waits for a node that is not coming back.
TEST_F(CarrowCli, APrinterWhoseNodeIsMissingFailsAtOnceNamingTheNode) {
    ASSERT_TRUE(stack_.Start()) << stack_.Error();
    const std::string gone = stack_.Folder() + "/unplugged";
    const CliResult added =
        stack_.Run({"printers", "add", "Talvik Unplugged", "--port", "USB001", "--device", gone});
    ASSERT_EQ(added.status, 0) << added.err;

    const CliResult result =
        stack_.Run({"version", "--printer", "Talvik Unplugged", "--json"}, {"QTL_TIME_SCALE=1"});
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string sentence = "The printer's device node " + gone + " is not there";
    EXPECT_TRUE(Contains(result.err, sentence)) << result.err;
    const JsonValue json = Json(result.out);
    EXPECT_EQ(TextOf(json, "result_name"), "ERROR_NOT_READY");
    EXPECT_TRUE(Contains(TextOf(json, "next_step"), sentence));
    // The short path: the library said it before any open was tried.
    std::ifstream log(Work("Carrow.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Contains(text, "the printer's device node " + gone + " is not there")) << text;
    EXPECT_FALSE(Contains(text, "Open Printer failed\n")) << text;
    if (const JsonValue* times = json.Find("times")) {
        if (const JsonValue* elapsed = times->Find("elapsed_ms")) {
            std::printf("carrow version on a missing node at the real pace: %.0f ms\n",
                        elapsed->number);
        }
    }
}

// A hostile printer table: the name's escape sequences would clear the screen
// and hide what follows; people see them spelt out, JSON keeps them as they are.
TEST_F(CarrowCli, TextFromOutsideIsShownWithItsControlsVisible) {
    ASSERT_TRUE(stack_.Start()) << stack_.Error();
    const std::string hostile =
        "Talvik \x1b[2J\x1b[H\xc2\x9b"
        "31mfake";
    const std::string shown = "Talvik \\x1b[2J\\x1b[H\\u009b31mfake";
    // carrow printers add refuses such a name: the table was edited by hand.
    WriteFile(stack_.RegistryPath(),
              ReadFileText(stack_.RegistryPath()) +
                  "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" +
                  hostile + "]\r\n\"Port\"=\"COM1:\"\r\n\"Device\"=\"" +
                  stack_.Printer().LinkPath() +
                  "\"\r\n\"Attributes\"=dword:00000000\r\n\"Status\"=dword:00000000\r\n\"Model\"="
                  "\"QTL7300\"\r\n");
    const CliResult version = stack_.Run({"version", "--printer", hostile});
    ASSERT_EQ(version.status, 0) << version.out << version.err;
    const CliResult listed = stack_.Run({"printers"});
    const CliResult history = stack_.Run({"history"});
    for (const CliResult* run : {&version, &listed, &history}) {
        EXPECT_EQ((run->out + run->err).find_first_of("\x1b\x9b"), std::string::npos)
            << run->out << run->err;
    }
    EXPECT_TRUE(Contains(version.err, "Module identifiers of \"" + shown + "\"")) << version.err;
    EXPECT_TRUE(Contains(listed.out, "  " + shown + "  ")) << listed.out;
    EXPECT_TRUE(Contains(history.out, shown)) << history.out;
    const CliResult json = stack_.Run({"printers", "--json"});
    EXPECT_EQ(TextOf(Json(json.out).Find("printers")->items.at(0), "name"), hostile);
}

// Root runs carrow in a folder that every user may write; another user has
// planted the log's name and the trace's as links to a file of value.
TEST_F(CarrowCli, LinksPlantedInASharedFolderAreNeverWrittenThrough) {
    if (const std::string why = qtl::testing::OtherUserUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    StartWithPrinter();
    const std::string victim = stack_.Folder() + "/victim";
    WriteFile(victim, "precious\n");
    ASSERT_EQ(::chmod(stack_.Folder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(stack_.WorkFolder().c_str(), 01777), 0);
    for (const char* name : {"Carrow.log", "trace.log"}) {
        const std::string link = Work(name);
        ASSERT_TRUE(
            qtl::testing::AsIntruder([&] { return ::symlink(victim.c_str(), link.c_str()) == 0; }));
    }
    const CliResult result = stack_.Run({"version"}, {"QTL_DEBUG_OUTPUT=" + Work("trace.log")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "cannot take Carrow.log (" + Work("Carrow.log") +
                                         " is a symbolic link, which is not followed"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "the trace is not written to " + Work("trace.log")))
        << result.err;
    EXPECT_EQ(ReadFileText(victim), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(Work("Carrow.log")));
}

// A one-character typo in the hand-edited table (a key line without its
// "]"): the entry is not listed, every command that reads the table says so
// with the line numbers, and a rewrite keeps the lines byte for byte.
TEST_F(CarrowCli, ATableTypoIsNamedAndKeptAcrossARewrite) {
    StartWithPrinter();
    const std::string table = ReadFileText(stack_.RegistryPath());
    const auto firstLine = std::count(table.begin(), table.end(), '\n') + 1;
    const std::string typo =
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
        "Talvik Line 2\n\"Port\"=\"COM2:\"\n";
    WriteFile(stack_.RegistryPath(), table + typo);
    const std::string lines =
        "(line " + std::to_string(firstLine) + ", " + std::to_string(firstLine + 1) + ")";

    const CliResult listed = stack_.Run({"printers"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(Contains(listed.err, "carrow: warning: the printer table " + stack_.RegistryPath() +
                                         " has 2 lines that cannot be read " + lines))
        << listed.err;
    const CliResult version = stack_.Run({"version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_TRUE(Contains(version.err, "cannot be read " + lines)) << version.err;

    ASSERT_TRUE(stack_.AddPrinter("Talvik Line 3", "COM3:")) << stack_.Error();
    const std::string rewritten = ReadFileText(stack_.RegistryPath());
    EXPECT_TRUE(Contains(rewritten, typo)) << rewritten;
    EXPECT_TRUE(Contains(rewritten, "Talvik Line 3")) << rewritten;
    const CliResult json = stack_.Run({"printers", "--json"});
    EXPECT_TRUE(Contains(TextOf(Json(json.out), "printer_table_warning"), "cannot be read"));
}

TEST_F(CarrowCli, VersionAsJsonAndQuiet) {
    StartWithPrinter({"--id", "tbf=", "--id", "pga=$MOD$ FPGA \"Q\" 3.10 QTLFP310.PGA"});
    const CliResult json = stack_.Run({"version", "--json", "--printer", "talvik line 1"});
    ASSERT_EQ(json.status, 0) << json.err;
    const JsonValue value = Json(json.out);
    EXPECT_EQ(TextOf(value, "command"), "version");
    EXPECT_EQ(TextOf(value, "printer"), kPrinter);
    EXPECT_EQ(value.Find("result")->number, 0);
    EXPECT_EQ(TextOf(value, "result_hex"), "0x0");
    EXPECT_TRUE(value.Find("success")->boolean);
    EXPECT_EQ(value.Find("exit_status")->number, 0);
    const JsonValue* ids = value.Find("identifiers");
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(TextOf(*ids, "mod"), kOldFirmware);
    EXPECT_TRUE(ids->Find("tbf")->IsNull());
    EXPECT_EQ(TextOf(*ids, "pga"), "FPGA \"Q\" 3.10 QTLFP310.PGA");
    const JsonValue* times = value.Find("times");
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(times->Find("elapsed_ms")->kind, JsonValue::Kind::Number);
    EXPECT_EQ(times->Find("version_query_ms")->kind, JsonValue::Kind::Number);
    EXPECT_EQ(TextOf(*times, "started").size(), 20u);

    // Quiet keeps the result and drops the rest.
    const CliResult quiet = stack_.Run({"-q", "version"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(Contains(quiet.out, "  Firmware   (.MOD)  " + kOldFirmware + "\n")) << quiet.out;
    EXPECT_EQ(quiet.err, "");
}

TEST_F(CarrowCli, DownloadShowsProgressAndTheNewIdentifier) {
    StartWithPrinter();
    const CliResult result = stack_.Run({"download", kExamples + "/QTLFW200.MOD"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Status lines with the percentage, in the library's order, on standard
    // error; the waits say what the printer does.
    const std::size_t loader = result.err.find(
        "%  Switch to loader mode - switching the printer to its load mode (up to 24 s)\n");
    const std::size_t data = result.err.find("%  Downloading ... - ");
    const std::size_t done = result.err.find("100%  Download completed\n");
    EXPECT_NE(result.err.find("%  Completing ..... - waiting for the printer to confirm the file "
                              "(up to 28 s)\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(loader, std::string::npos) << result.err;
    EXPECT_LT(loader, data) << result.err;
    EXPECT_LT(data, done) << result.err;
    EXPECT_EQ(result.out.find('%'), std::string::npos) << result.out;
    EXPECT_TRUE(Contains(result.out, "  Firmware   (.MOD)  " + kNewFirmware + "\n")) << result.out;
    EXPECT_TRUE(Contains(result.out, "Verdict: verified. The printer reports " + kNewFirmware))
        << result.out;
}

TEST_F(CarrowCli, DownloadWithCompareTellsTheChangeInJson) {
    StartWithPrinter();
    const std::string file = Work("firmware.bin");
    std::filesystem::copy_file(kExamples + "/QTLFW200.MOD", file);
    // A name without the type's extension is sent only with --force.
    const CliResult result =
        stack_.Run({"download", file, "--type", "mod", "--compare", "--force", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const JsonValue value = Json(result.out);
    EXPECT_EQ(TextOf(value, "command"), "download");
    EXPECT_EQ(TextOf(value, "type"), "mod");
    EXPECT_EQ(value.Find("file_size")->number, 4096);
    EXPECT_EQ(TextOf(value, "identifier_before"), kOldFirmware);
    EXPECT_EQ(TextOf(value, "identifier_after"), kNewFirmware);
    EXPECT_TRUE(value.Find("changed")->boolean);
    EXPECT_EQ(TextOf(*value.Find("identifiers_before"), "mod"), kOldFirmware);
    EXPECT_EQ(TextOf(*value.Find("identifiers"), "frm"), "LOADER 2.01 QTLLD201.FRM");
    EXPECT_EQ(value.Find("times")->Find("download_ms")->kind, JsonValue::Kind::Number);

    // The same file again: the identifier stays.
    const CliResult again = stack_.Run({"download", file, "--type=MOD", "--compare", "--force"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Contains(again.out, "Verdict: verified.")) << again.out;
}

// The library waits a few hundred system milliseconds for each parameter's
// answer; at the tests' pace that is a few real milliseconds, too little on a
// busy machine or under a sanitizer. carrow runs at a quarter of the real pace
// here (the printer stays faster, which it may).
const std::vector<std::string> kSettingsPace = {"QTL_TIME_SCALE=0.25"};

// The settings file's name in a folder every user may write, planted by
// another user as a link to a file of value or as a dangling link: the read
// is refused before the printer is touched and nothing is written or made.
TEST_F(CarrowCli, SettingsReadRefusesLinksAnotherUserPlanted) {
    if (const std::string why = qtl::testing::OtherUserUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    StartWithPrinter();
    std::filesystem::copy_file(kExamples + "/QTL7300.ref", Work("QTL7300.ref"));
    const std::string victim = stack_.Folder() + "/victim";
    const std::string ghost = stack_.Folder() + "/ghost";
    WriteFile(victim, "precious\n");
    ASSERT_EQ(::chmod(stack_.Folder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(stack_.WorkFolder().c_str(), 01777), 0);
    for (const auto& [name, to] : {std::pair{"out.ini", victim}, std::pair{"new.ini", ghost}}) {
        const std::string link = Work(name);
        const std::string target = to;
        ASSERT_TRUE(
            qtl::testing::AsIntruder([&] { return ::symlink(target.c_str(), link.c_str()) == 0; }));
        const CliResult read = stack_.Run({"settings", "read", name}, kSettingsPace);
        EXPECT_EQ(read.status, 1) << read.err;
        EXPECT_TRUE(Contains(read.err, std::string(name) +
                                           " is a symbolic link that is not followed: the link "
                                           "belongs to another user"))
            << read.err;
    }
    EXPECT_EQ(ReadFileText(victim), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(ghost));
    EXPECT_EQ(stack_.Printer().Received(), "");
}

// A binary file or one with more parameters than a printer has is refused
// as a reference file before the printer is touched.
TEST_F(CarrowCli, AnAbsurdReferenceFileIsRefusedBeforeThePrinterIsTouched) {
    StartWithPrinter();
    std::string many = "[PRINT]\n";
    for (int i = 0; i < 5000; ++i) {
        many += "P" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    WriteFile(Work("many.ref"), many);
    WriteFile(Work("binary.ref"), std::string("\x7f"
                                              "ELF\x02\x01\x01\0\0\0",
                                              11));
    for (const auto& [ref, said] : {std::pair{"many.ref", "it lists 5000 parameters"},
                                    std::pair{"binary.ref", "it holds binary data"}}) {
        const CliResult read =
            stack_.Run({"settings", "read", "out.ini", "--ref", ref}, kSettingsPace);
        EXPECT_EQ(read.status, 1) << read.err;
        EXPECT_TRUE(
            Contains(read.err, std::string("cannot use the reference file ") + ref + ": " + said))
            << read.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Work("out.ini")));
    EXPECT_EQ(stack_.Printer().Received(), "");
}

TEST_F(CarrowCli, SettingsAreReadIntoAFileAndWrittenBack) {
    StartWithPrinter();
    std::filesystem::create_directory(Work("settings"));
    std::filesystem::copy_file(kExamples + "/QTL7300.ref", Work("settings/QTL7300.ref"));
    const CliResult read = stack_.Run({"settings", "read", "settings/printer.ini"}, kSettingsPace);
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_TRUE(Contains(read.err, "Accessing Printer ...\n")) << read.err;
    EXPECT_TRUE(Contains(read.out, "read into settings/printer.ini")) << read.out;
    const std::string ini = ReadFileText(Work("settings/printer.ini"));
    EXPECT_TRUE(Contains(ini, "DENSITY= 5")) << ini;
    EXPECT_TRUE(Contains(ini, "BAUDRATE= 9600")) << ini;
    // The header block names the firmware from the version query made first.
    EXPECT_TRUE(Contains(ini, "MODFILE= QTLFW123.MOD")) << ini;

    // Edited and sent back; the reference file is given this time.
    std::string edited = ini;
    edited.replace(edited.find("DENSITY= 5"), 10, "DENSITY= 3");
    WriteFile(Work("edited.ini"), edited);
    const CliResult write =
        stack_.Run({"settings", "write", "edited.ini", "--ref", "settings/QTL7300.ref", "--json"},
                   kSettingsPace);
    ASSERT_EQ(write.status, 0) << write.err;
    const JsonValue value = Json(write.out);
    EXPECT_EQ(TextOf(value, "command"), "settings write");
    EXPECT_EQ(TextOf(value, "reference_file"), "settings/QTL7300.ref");
    EXPECT_TRUE(Contains(stack_.Printer().Received(), "\x1b[16;3%u")) << "set density to 3";
}

TEST_F(CarrowCli, FailuresSayWhatWentWrongAndEndWithStatusOne) {
    StartWithPrinter();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string errorPart;
    };
    const Case cases[] = {
        {"unknown printer", {"version", "--printer", "Talvik Nowhere"}, "no printer named"},
        {"missing file", {"download", "missing.MOD"}, "cannot read the file to download"},
        {"folder as file",
         {"download", ".", "--type", "mod"},
         "it is a folder, not a regular file"},
        {"no reference file", {"settings", "read", "out.ini"}, "no reference file (*.ref)"},
        {"missing settings file",
         {"settings", "write", "none.ini", "--ref", "x.ref"},
         "cannot read the settings file"},
        {"missing reference file",
         {"settings", "read", "out.ini", "--ref", "none.ref"},
         "cannot read the reference file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = stack_.Run(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("carrow: ", 0), 0u) << result.err;
        EXPECT_TRUE(Contains(result.err, c.errorPart)) << result.err;
        // One message, not a stack of them.
        EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), 4) << result.err;
    }
    // Nothing reached the printer.
    EXPECT_EQ(stack_.Printer().Received(), "");
}

TEST_F(CarrowCli, PrinterThatDoesNotAnswerGivesTheResultCodeAndWhatToDo) {
    StartWithPrinter({"--no-answer", "all"});
    const CliResult result = stack_.Run({"version", "--json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "the version query failed with result 0x")) << result.err;
    EXPECT_TRUE(Contains(result.err, "What to do: ")) << result.err;
    const JsonValue value = Json(result.out);
    EXPECT_FALSE(value.Find("success")->boolean);
    EXPECT_EQ(value.Find("exit_status")->number, 1);
    EXPECT_NE(value.Find("result")->number, 0);
    EXPECT_EQ(TextOf(value, "result_hex").rfind("0x", 0), 0u);
    EXPECT_FALSE(TextOf(value, "meaning").empty());
    EXPECT_FALSE(TextOf(value, "next_step").empty());
}

// The printer entered its load mode but never reported its identifiers: it
// is told to leave the load mode all the same, and the message says so.
TEST_F(CarrowCli, AnUnansweredIdentifierQueryStillLeavesTheLoadMode) {
    StartWithPrinter({"--no-answer", "id"});
    const CliResult result = stack_.Run({"version"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(stack_.Printer().Received(),
              qtl::testing::kEnterOther + qtl::testing::kAskIdentifiers + qtl::testing::kLeave);
    EXPECT_TRUE(Contains(result.err, "sent the command to leave its load mode")) << result.err;
}

TEST_F(CarrowCli, NoMonitorAndNoWayToStartOneIsOneClearFailure) {
    StartWithPrinter();
    stack_.StopMonitor();
    const CliResult result = stack_.Run({"version"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "qtl-monitor")) << result.err;
    EXPECT_TRUE(Contains(result.err, "0x6ba (1722)")) << result.err;
}

// A name that the table cannot hold is refused with its own reason, not as
// a table that cannot be written; the table stays as it was.
TEST_F(CarrowCli, PrinterNamesTheToolCannotUseAreRefusedWithTheirReason) {
    StartWithPrinter();
    const std::string before = ReadFileText(stack_.RegistryPath());
    struct Case {
        std::string name;
        const char* said;
    };
    const Case cases[] = {
        {"Talvik A\nB", "cannot hold a line break or another control character (character 9)"},
        {"Talvik " + std::string(194, 'x'), "at most 200 bytes (this one has 201)"},
        {"Talvik \\ A", "cannot hold a backslash"},
    };
    for (const Case& c : cases) {
        const CliResult result = stack_.Run({"printers", "add", c.name, "--port",
                                             "COM2:", "--device", stack_.Printer().LinkPath()});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_TRUE(Contains(result.err, c.said)) << result.err;
        EXPECT_FALSE(Contains(result.err, "cannot write the printer table")) << result.err;
    }
    EXPECT_EQ(ReadFileText(stack_.RegistryPath()), before);
    // The longest name there may be is taken.
    ASSERT_TRUE(stack_.AddPrinter("Talvik " + std::string(193, 'x'))) << stack_.Error();
}

// A table that holds no registry text is said to be so by every command,
// not taken for an empty table or one that cannot be written.
TEST_F(CarrowCli, AGarbageTableIsNamedAsSuch) {
    StartWithPrinter();
    // An ELF header's first bytes, zero bytes included.
    static constexpr char kGarbage[] =
        "\x7f"
        "ELF\x02\x01\x01\0\0 not a table";
    const std::string garbage(kGarbage, sizeof kGarbage - 1);
    WriteFile(stack_.RegistryPath(), garbage);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"version"},
          {"printers"},
          {"printers", "add", "Talvik Z", "--port", "COM5:", "--device", "/dev/null"}}) {
        const CliResult result = stack_.Run(args);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_TRUE(Contains(result.err, "cannot read the printer table " + stack_.RegistryPath() +
                                             ": it does not hold registry text"))
            << result.err;
    }
    EXPECT_EQ(ReadFileText(stack_.RegistryPath()), garbage);
    EXPECT_EQ(stack_.Printer().Received(), "");
}

TEST_F(CarrowCli, UsageErrorsEndWithStatusTwo) {
    StartWithPrinter();
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"download", "firmware.bin"}, "--type"},
        {{"version", "--speed", "9"}, "unknown option '--speed'"},
        {{"settings"}, "'read', 'write' or 'diff'"},
    };
    for (const Case& c : cases) {
        const CliResult result = stack_.Run(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(Contains(result.err, c.errorPart)) << result.err;
        EXPECT_TRUE(Contains(result.err, "--help")) << result.err;
    }
    // Two printers of the family and none is the default.
    ASSERT_EQ(stack_.Run({"printers", "remove", kPrinter}).status, 0);
    for (const char* name : {"Talvik Line 2", "Talvik Line 1"}) {
        ASSERT_EQ(stack_
                      .Run({"printers", "add", name, "--port", "COM1:", "--device",
                            stack_.Printer().LinkPath()})
                      .status,
                  0);
    }
    const CliResult several = stack_.Run({"version"});
    EXPECT_EQ(several.status, 2);
    EXPECT_TRUE(Contains(several.err, "--printer NAME")) << several.err;
    EXPECT_TRUE(Contains(several.err, "\n  Talvik Line 2\n  Talvik Line 1")) << several.err;

    const CliResult help = stack_.Run({"download", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Contains(help.out, "Usage: carrow download FILE")) << help.out;
}

// The trace goes to the state folder, never into the folder carrow runs in,
// and is rotated there once it is large; QTL_DEBUG_OUTPUT still wins.
TEST_F(CarrowCli, TheTraceIsKeptInTheStateFolderAndRotated) {
    StartWithPrinter();
    const std::string state = stack_.Folder() + "/state";
    const std::string trace = state + "/qtl/carrow-debug.log";
    std::filesystem::create_directories(state + "/qtl");
    const std::string full(1024 * 1024, 'x');
    std::ofstream(trace) << full;

    const CliResult result =
        stack_.Run({"version"}, {"XDG_STATE_HOME=" + state, "QTL_DEBUG_OUTPUT="});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(Work("carrow-debug.log")));
    EXPECT_TRUE(std::filesystem::exists(Work("Carrow.log"))) << "the library's log stays";
    ASSERT_TRUE(std::filesystem::exists(trace + ".1"));
    EXPECT_EQ(std::filesystem::file_size(trace + ".1"), full.size());
    ASSERT_TRUE(std::filesystem::exists(trace));
    EXPECT_GT(std::filesystem::file_size(trace), 0u);
    EXPECT_LT(std::filesystem::file_size(trace), full.size());

    // A small trace is appended to, not rotated.
    const auto before = std::filesystem::file_size(trace);
    ASSERT_EQ(stack_.Run({"version"}, {"XDG_STATE_HOME=" + state, "QTL_DEBUG_OUTPUT="}).status, 0);
    EXPECT_GT(std::filesystem::file_size(trace), before);
    EXPECT_EQ(std::filesystem::file_size(trace + ".1"), full.size());

    const std::string chosen = Work("chosen-trace.log");
    ASSERT_EQ(
        stack_.Run({"version"}, {"XDG_STATE_HOME=" + state, "QTL_DEBUG_OUTPUT=" + chosen}).status,
        0);
    EXPECT_GT(std::filesystem::file_size(chosen), 0u);
}

TEST_F(CarrowCli, CurrentFolderWithoutRoomForTheLogLeavesItInTheStateFolder) {
    StartWithPrinter();
    // A folder in the log's place cannot be opened as a file, whoever runs it.
    std::filesystem::create_directory(Work("Carrow.log"));
    const std::string state = stack_.Folder() + "/state";
    const CliResult moved = stack_.Run({"version"}, {"XDG_STATE_HOME=" + state});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_TRUE(Contains(moved.err, "the log is kept in " + state + "/qtl")) << moved.err;
    EXPECT_GT(std::filesystem::file_size(state + "/qtl/Carrow.log"), 0u);
    EXPECT_TRUE(std::filesystem::exists(state + "/qtl/carrow-debug.log"));

    // Neither folder: nothing reaches the printer, and the message says why.
    const std::string before = stack_.Printer().Received();
    const std::string notAFolder = stack_.Folder() + "/registry-like-file";
    std::ofstream(notAFolder) << "x";
    const CliResult refused = stack_.Run({"version"}, {"XDG_STATE_HOME=" + notAFolder});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "cannot write Carrow.log in the current folder"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "change to a folder you may write")) << refused.err;
    EXPECT_EQ(stack_.Printer().Received(), before);
}

// Ctrl-C: the first press only warns and the download goes on to its end; a
// second one ends the tool. The download runs at a slower pace here so that
// the presses come while it runs.
TEST_F(CarrowCli, FirstCtrlCWarnsAndTheDownloadGoesOn) {
    StartWithPrinter();
    RunningCli cli =
        stack_.Launch({"download", kExamples + "/QTLFW200.MOD"}, {"QTL_TIME_SCALE=0.05"});
    ASSERT_TRUE(cli.WaitFor("Switch to loader mode")) << cli.output();
    cli.Signal(SIGINT);
    ASSERT_TRUE(cli.WaitFor("cannot be cancelled safely")) << cli.output();
    EXPECT_EQ(cli.Wait(), 0) << cli.output();
    EXPECT_TRUE(Contains(cli.output(), "Download completed in")) << cli.output();
    EXPECT_TRUE(Contains(cli.output(), kNewFirmware)) << cli.output();
}

TEST_F(CarrowCli, SecondCtrlCEndsTheTool) {
    StartWithPrinter();
    RunningCli cli =
        stack_.Launch({"download", kExamples + "/QTLFW200.MOD"}, {"QTL_TIME_SCALE=0.05"});
    ASSERT_TRUE(cli.WaitFor("Switch to loader mode")) << cli.output();
    cli.Signal(SIGINT);
    ASSERT_TRUE(cli.WaitFor("Press Ctrl-C again")) << cli.output();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << cli.output();
    EXPECT_TRUE(Contains(cli.output(), "ended at your request (a second Ctrl-C)")) << cli.output();
    EXPECT_TRUE(Contains(cli.output(), "may be left in its load mode")) << cli.output();
    EXPECT_FALSE(Contains(cli.output(), "Download completed in")) << cli.output();
    const CliResult history = stack_.Run({"history"});
    EXPECT_TRUE(Contains(history.out + history.err, "ended at your request (a second Ctrl-C)"))
        << history.out << history.err;
}

// SIGTERM (a service manager stopping the tool, kill) and SIGHUP (a closed
// terminal or session) end it as a second Ctrl-C does: said, not silent,
// and kept in the history.
TEST_F(CarrowCli, SigtermAndSighupEndTheToolWithAMessageAndARecord) {
    struct Case {
        int signal;
        const char* name;
        int status;
    };
    StartWithPrinter();
    for (const Case& c : {Case{SIGTERM, "SIGTERM", 143}, Case{SIGHUP, "SIGHUP", 129}}) {
        RunningCli cli =
            stack_.Launch({"download", kExamples + "/QTLFW200.MOD"}, {"QTL_TIME_SCALE=0.05"});
        ASSERT_TRUE(cli.WaitFor("Switch to loader mode")) << cli.output();
        cli.Signal(c.signal);
        EXPECT_EQ(cli.Wait(), c.status) << c.name << ": " << cli.output();
        const std::string said = std::string("ended at your request (") + c.name + ")";
        EXPECT_TRUE(Contains(cli.output(), said)) << cli.output();
        EXPECT_TRUE(Contains(cli.output(), "may be left in its load mode")) << cli.output();
        const CliResult history = stack_.Run({"history", "--json"});
        EXPECT_TRUE(Contains(history.out, said)) << history.out;
        EXPECT_TRUE(Contains(history.out, "\"exit_status\":" + std::to_string(c.status)))
            << history.out;
    }
}

}  // namespace
}  // namespace carrow_cli::testing
