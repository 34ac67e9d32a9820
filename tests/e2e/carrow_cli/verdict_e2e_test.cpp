// carrow against the virtual printer: the verdict of a download, the files
// refused before the printer is touched, and the settings commands that name
// what they left out (read, write --verify, diff).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "cli_stack.h"
#include "json_reader.h"

namespace carrow_cli::testing {
namespace {

using qtl::json::JsonValue;
using qtl::json::ReadJson;

// Every use appends "/" and a file name, so the folder needs no slash at its end.
const std::string kExamples = EXAMPLES_DIR;
const std::string kPrinter = "Talvik Line 1";
// What the printer is expected to report when a download leaves its firmware in place. The text is
// matched whole in the verdict line, so it has to follow the virtual printer's identifier to the
// letter.
const std::string kOldFirmware = "QTL7300 FW 1.23 QTLFW123.MOD";
const std::string kNewFirmware = "QTL7300 FW 2.00 QTLFW200.MOD";

// The settings commands run at a quarter of the real pace (see
// cli_e2e_test.cpp); the printer stays at the tests' pace.
const std::vector<std::string> kSettingsPace = {"QTL_TIME_SCALE=0.25"};

// An empty part is found in every text, so a check only means something with a non-empty one.
bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Text that does not parse fails the test but does not stop it: the caller goes on with a default
// JsonValue, and the parser's error and the raw output stand in the failure message.
JsonValue Json(const std::string& out) {
    std::string error;
    const std::optional<JsonValue> value = ReadJson(out, &error);
    EXPECT_TRUE(value.has_value()) << error << " in: " << out;
    return value.value_or(JsonValue{});
}

// An absent member comes back as "(missing)", so a comparison fails with a readable text instead
// of following a null pointer.
std::string TextOf(const JsonValue& object, std::string_view name) {
    const JsonValue* member = object.Find(name);
    return member != nullptr ? member->text : std::string("(missing)");
}

// The keys of an array of {"key": ...} objects.
std::vector<std::string> KeysOf(const JsonValue& object, std::string_view name) {
    // A missing array and an empty one both give an empty list. The order of the array is kept, so
    // callers compare keys and order in one step.
    std::vector<std::string> keys;
    if (const JsonValue* array = object.Find(name)) {
        for (const JsonValue& item : array->items) {
            keys.push_back(TextOf(item, "key"));
        }
    }
    return keys;
}

// EXPECT is used because gtest's ASSERT macros can only return from a void function. The stack is
// therefore returned even when a step failed, with the failure already recorded; the caller owns
// it.
std::unique_ptr<CliStack> StartStack(const std::vector<std::string>& simArgs) {
    auto stack = std::make_unique<CliStack>();
    EXPECT_TRUE(stack->Start(simArgs)) << stack->Error();
    EXPECT_TRUE(stack->AddPrinter(kPrinter)) << stack->Error();
    return stack;
}

TEST(CarrowVerdict, EachVerdictOfADownload) {
    struct Case {
        const char* name;
        std::vector<std::string> simArgs;
        bool withRecord;  // examples/QTLFW200.MOD, else a file without record
        std::vector<std::string> options;
        const char* verdict;
        // Checked three times: as the exit status of the process, as "exit_status" in the JSON,
        // and as "success", which has to be true exactly when this is 0.
        int status;
        // Parts that have to appear on the error stream. An empty list checks nothing there; it
        // does not demand silence.
        std::vector<std::string> errorParts;
    };
    // The last two cases share printer, file and verdict and differ only in --allow-unconfirmed.
    // It turns status 1 into 0 but leaves the verdict "unconfirmed", so a caller can still tell
    // the two outcomes from "verified".
    const Case cases[] = {
        {"verified", {}, true, {}, "verified", 0, {}},
        {"mismatch: the printer keeps its firmware",
         {"--set", "keep_identifiers=yes"},
         true,
         {},
         "mismatch",
         1,
         {"verdict: mismatch"}},
        {"changed: no record, a new identifier", {}, false, {"--compare"}, "changed", 0, {}},
        {"unconfirmed: no identifiers after the download",
         {"--no-answer", "report"},
         true,
         {},
         "unconfirmed",
         1,
         {"verdict: unconfirmed", "carrow version", "--allow-unconfirmed"}},
        {"unconfirmed but accepted",
         {"--no-answer", "report"},
         true,
         {"--allow-unconfirmed"},
         "unconfirmed",
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new stack for each case, because a download that took changes what the printer
        // reports, and the next case needs the initial firmware and its own simulator options.
        const std::unique_ptr<CliStack> stack = StartStack(c.simArgs);
        std::string file = kExamples + "/QTLFW200.MOD";
        // A run of one repeated byte holds no identifying record, so the verdict cannot come from
        // comparing the file with the printer; the case passes --compare for that reason.
        if (!c.withRecord) {
            file = stack->WorkFolder() + "/PLAIN.MOD";
            WriteFile(file, std::string(4096, '\x5a'));
        }
        std::vector<std::string> args = {"download", file, "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult result = stack->Run(args);
        EXPECT_EQ(result.status, c.status) << result.err;
        const JsonValue json = Json(result.out);
        EXPECT_EQ(TextOf(json, "verdict"), c.verdict);
        EXPECT_EQ(json.Find("exit_status")->number, c.status);
        EXPECT_EQ(json.Find("success")->boolean, c.status == 0);
        for (const std::string& part : c.errorParts) {
            EXPECT_TRUE(Contains(result.err, part)) << result.err;
        }
        if (c.withRecord) {
            EXPECT_EQ(TextOf(json, "file_identifier"), kNewFirmware);
        }
        // The whole file went out in every case.
        EXPECT_GT(stack->Printer().Received().size(), 4096u);
    }
}

TEST(CarrowVerdict, MismatchNamesBothIdentifiersOnTheTerminal) {
    const std::unique_ptr<CliStack> stack = StartStack({"--set", "keep_identifiers=yes"});
    const CliResult result = stack->Run({"download", kExamples + "/QTLFW200.MOD"});
    EXPECT_EQ(result.status, 1);
    // The file's identifier is looked for on the error stream and the verdict on the output
    // stream, so moving either message to the other stream fails here.
    EXPECT_TRUE(Contains(result.err, "The file identifies itself as " + kNewFirmware))
        << result.err;
    EXPECT_TRUE(Contains(result.out, "Verdict: mismatch. The file carries " + kNewFirmware +
                                         ", but the printer reports " + kOldFirmware + "."))
        << result.out;
    // Never a completion line for a download that did not take.
    EXPECT_FALSE(Contains(result.out, "Verdict: verified")) << result.out;
}

TEST(CarrowVerdict, EmptyAndMistypedFilesAreRefusedBeforeAnyByteIsSent) {
    // One stack serves both refusals and the forced download, so the check for no received bytes
    // has to stand before the forced run.
    const std::unique_ptr<CliStack> stack = StartStack({});
    const std::string empty = stack->WorkFolder() + "/EMPTY.MOD";
    WriteFile(empty, "");
    const std::string loader = stack->WorkFolder() + "/QTLLD202.FRM";
    // The record names a .FRM file, which contradicts the --type mod given below. That
    // contradiction, not the size or the data, is what gets the file refused.
    WriteFile(loader, "$MOD$ LOADER 2.02 QTLLD202.FRM\r\n" + std::string(1000, '\x01'));
    struct Case {
        std::vector<std::string> args;
        const char* errorPart;
    };
    const Case cases[] = {
        {{"download", empty}, "EMPTY.MOD is empty"},
        {{"download", loader, "--type", "mod"}, "QTLLD202.FRM is not a .MOD file"},
    };
    for (const Case& c : cases) {
        const CliResult result = stack->Run(c.args);
        // A refused file gives 2, unlike the 1 of a download whose verdict is not accepted.
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_TRUE(Contains(result.err, c.errorPart)) << result.err;
        EXPECT_TRUE(Contains(result.err, "--force")) << result.err;
    }
    EXPECT_EQ(stack->Printer().Received(), "");

    // --force sends the mistyped file all the same.
    const CliResult forced =
        stack->Run({"download", loader, "--type", "mod", "--force", "--allow-unconfirmed"});
    EXPECT_TRUE(Contains(forced.err, "Sending it anyway (--force)")) << forced.err;
    // The record is the start of the file's own content, so finding it among the received bytes
    // shows that data was sent and not just a load command.
    EXPECT_TRUE(Contains(stack->Printer().Received(), "$MOD$ LOADER 2.02 QTLLD202.FRM"));
}

// --dry-run tells what the file is without a byte to the printer, and the
// operations name the printer's port and device: together they let a tool
// decide whether a download is needed.
TEST(CarrowVerdict, DryRunInspectsTheFileOnlyAndOperationsNameThePort) {
    const std::unique_ptr<CliStack> stack = StartStack({});
    const std::string plain = stack->WorkFolder() + "/PLAIN.FNT";
    WriteFile(plain, std::string(100, '\x01'));
    struct Case {
        std::string file;
        const char* module;
        // Without a value the JSON member has to be present and null, not left out.
        std::optional<std::string> identifier;
    };
    const Case cases[] = {
        {kExamples + "/QTLFW200.MOD", "mod", kNewFirmware},
        {plain, "fnt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const CliResult result = stack->Run({"download", c.file, "--dry-run", "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        const JsonValue json = Json(result.out);
        EXPECT_EQ(TextOf(json, "module"), c.module);
        const JsonValue* identifier = json.Find("file_identifier");
        // ASSERT, because both branches below follow the pointer.
        ASSERT_NE(identifier, nullptr);
        if (c.identifier) {
            EXPECT_EQ(identifier->text, *c.identifier);
        } else {
            EXPECT_TRUE(identifier->IsNull());
        }
    }
    const std::string empty = stack->WorkFolder() + "/EMPTY.MOD";
    WriteFile(empty, "");
    EXPECT_EQ(stack->Run({"download", empty, "--dry-run"}).status, 2);
    // Stands before the version command so that nothing which that command may send is counted
    // against the dry runs.
    EXPECT_EQ(stack->Printer().Received(), "");

    const CliResult version = stack->Run({"version", "--json"});
    ASSERT_EQ(version.status, 0) << version.err;
    const JsonValue json = Json(version.out);
    EXPECT_EQ(TextOf(json, "port"), "COM1:");
    // The device is asked of the running printer instead of being written out here.
    EXPECT_EQ(TextOf(json, "device"), stack->Printer().LinkPath());
}

class CarrowSettingsOutcome : public ::testing::Test {
  protected:
    // Not SetUp, because each test chooses its own simulator options. It has to run before Work or
    // any command, since stack_ is null until then.
    void Start(const std::vector<std::string>& simArgs = {}) {
        stack_ = StartStack(simArgs);
        // The commands get bare file names that the tests find again through Work, so the
        // reference goes into the same folder. Without options copy_file fails on an existing
        // target, so the folder must not hold one yet.
        std::filesystem::copy_file(kExamples + "/QTL7300.ref", Work("QTL7300.ref"));
    }
    std::string Work(const std::string& name) const { return stack_->WorkFolder() + "/" + name; }

    std::unique_ptr<CliStack> stack_;
};

// Every parameter of examples/QTL7300.ref, with the printer's values but
// DENSITY (16), which the printer holds as 5.
const std::string kSettings =
    "[PRINT]\r\nDENSITY=3\r\nDRAFTMODE=0\r\n[INTERFACE]\r\nBAUDRATE=9600\r\nUSBMODE=1\r\n"
    "[SYSTEM]\r\nUNITNUMBER=12345\r\n";

TEST_F(CarrowSettingsOutcome, ReadNamesTheParameterThatNeverAnswered) {
    // DENSITY answers late (the second query gets it), BAUDRATE never.
    Start({"--set", "param_delay.16=7500", "--set", "param_silent.100=yes"});
    const CliResult result =
        stack_->Run({"settings", "read", "printer.ini", "--json"}, kSettingsPace);
    EXPECT_EQ(result.status, 1) << result.err;
    const JsonValue json = Json(result.out);
    EXPECT_EQ(TextOf(json, "result_name"), "LDR_SETTINGS_INCOMPLETE");
    // DENSITY must not be listed: a value that came only at the second query counts as read.
    EXPECT_EQ(KeysOf(json, "keys_not_read"), std::vector<std::string>{"[INTERFACE]BAUDRATE"});
    EXPECT_TRUE(Contains(result.err, "the settings read is incomplete")) << result.err;
    const std::string ini = ReadFileText(Work("printer.ini"));
    EXPECT_TRUE(Contains(ini, "DENSITY= 5")) << ini;
    // This also matches a line with a value, so the next check is needed with it: together they
    // show that the key was kept and the unread value was not filled in.
    EXPECT_TRUE(Contains(ini, "\r\nBAUDRATE=")) << ini;
    EXPECT_FALSE(Contains(ini, "BAUDRATE= 9600")) << ini;

    // On the terminal the key is named too.
    const CliResult plain = stack_->Run({"settings", "read", "again.ini"}, kSettingsPace);
    EXPECT_EQ(plain.status, 1);
    EXPECT_TRUE(Contains(plain.out, "  [INTERFACE]BAUDRATE\n")) << plain.out;
}

TEST_F(CarrowSettingsOutcome, WriteNamesWhatItDidNotSendAndVerifiesTheRest) {
    Start();
    std::string settings = kSettings;
    // The 9 is the length of "DENSITY=3". The new value is not a plain decimal number, and the
    // write leaves it out instead of sending a part of it.
    settings.replace(settings.find("DENSITY=3"), 9, "DENSITY=0x10");
    WriteFile(Work("edited.ini"), settings);
    const CliResult result =
        stack_->Run({"settings", "write", "edited.ini", "--verify", "--json"}, kSettingsPace);
    EXPECT_EQ(result.status, 1) << result.err;
    const JsonValue json = Json(result.out);
    EXPECT_EQ(KeysOf(json, "keys_not_sent"), std::vector<std::string>{"[PRINT]DENSITY"});
    // DENSITY is 0x10 in the file and 5 in the printer, yet it is no difference: only values that
    // were sent are compared.
    EXPECT_TRUE(json.Find("differences")->items.empty());
    EXPECT_TRUE(Contains(result.err, "1 parameter(s) were not sent")) << result.err;
    const std::string received = stack_->Printer().Received();
    // The semicolon matters: a set is "[16;value%u", while the read-back's query is "[16%u" and is
    // allowed.
    EXPECT_FALSE(Contains(received, "\x1b[16;")) << "DENSITY must not be sent";
    // In full-key order; USBMODE (0072) is never sent.
    EXPECT_TRUE(Contains(received, "\x1b[100;9600%u\x1b[17;0%u\x1b[200;12345%u\x1b[300/u"));

    // A complete file: sent, read back, nothing differs.
    WriteFile(Work("complete.ini"), kSettings);
    const CliResult complete =
        stack_->Run({"settings", "write", "complete.ini", "--verify"}, kSettingsPace);
    // The file also holds USBMODE, which is never sent, so leaving that one out does not make a
    // write incomplete.
    EXPECT_EQ(complete.status, 0) << complete.err;
    EXPECT_TRUE(Contains(complete.out, "Verified: the printer holds every value that was sent."))
        << complete.out;
}

TEST_F(CarrowSettingsOutcome, DiffNamesWhatAWriteWouldChangeAndSendsNoValue) {
    Start();
    WriteFile(Work("wanted.ini"), kSettings);
    const CliResult result = stack_->Run({"settings", "diff", "wanted.ini"}, kSettingsPace);
    // As diff: 1 when the printer differs from the file.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(Contains(result.out,
                         "would change 1 parameter(s):\n  [PRINT]DENSITY: printer 5, "
                         "file 3\n"))
        << result.out;
    const std::string received = stack_->Printer().Received();
    // A set puts a semicolon between code and value and a query has none, so a single character
    // rules out every set.
    EXPECT_FALSE(Contains(received, ";")) << "no parameter set";
    EXPECT_FALSE(Contains(received, "\x1b[300/u")) << "no closing sequence";
    // Shows that the printer was really queried; the two checks above would also pass if nothing
    // had been sent.
    EXPECT_TRUE(Contains(received, "\x1b[16%u"));
}

TEST_F(CarrowSettingsOutcome, DiffExitsZeroWhenTheSameOneWhenDifferentTwoOnTrouble) {
    Start();
    std::string same = kSettings;
    // With 5 in place of 3 the file agrees with the printer in every parameter.
    same.replace(same.find("DENSITY=3"), 9, "DENSITY=5");
    WriteFile(Work("same.ini"), same);
    const CliResult sameResult =
        stack_->Run({"settings", "diff", "same.ini", "--json"}, kSettingsPace);
    EXPECT_EQ(sameResult.status, 0) << sameResult.err;
    EXPECT_TRUE(Json(sameResult.out).Find("changes")->items.empty());

    // A difference is still a successful comparison for a caller reading
    // the JSON object.
    WriteFile(Work("wanted.ini"), kSettings);
    const CliResult different =
        stack_->Run({"settings", "diff", "wanted.ini", "--json"}, kSettingsPace);
    EXPECT_EQ(different.status, 1) << different.err;
    // Here "success" and "exit_status" part ways, unlike in a download, where success means status
    // 0.
    EXPECT_TRUE(Contains(different.out, "\"success\":true")) << different.out;
    EXPECT_TRUE(Contains(different.out, "\"exit_status\":1")) << different.out;

    // Trouble: a settings file that is not there, a printer that is not in
    // the table.
    const CliResult missing = stack_->Run({"settings", "diff", "missing.ini"}, kSettingsPace);
    EXPECT_EQ(missing.status, 2) << missing.err;
    const CliResult noPrinter = stack_->Run(
        {"settings", "diff", "wanted.ini", "--printer", "Talvik Nobody"}, kSettingsPace);
    // wanted.ini exists by now, so the unknown printer is the only trouble left to cause the 2.
    EXPECT_EQ(noPrinter.status, 2) << noPrinter.err;
}

}  // namespace
}  // namespace carrow_cli::testing
