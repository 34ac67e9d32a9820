// The explanation of result codes for the dialog and for carrow: names,
// meanings and next steps of the codes that other parts of the system
// report, and the port-in-use line.
#include "result_report.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "carrow_api.h"
#include "carrow_module_types.h"
#include "prt_api.h"
#include "qtl/device_errors.h"
#include "qtl/error_text.h"
#include "temp_dir.h"

namespace qtlloader {
namespace {

// Fixes the audience to carrow's wording. ExplainResult without an audience gives the dialog's, so
// tests that compare the two call it directly.
ResultExplanation CommandLine(DWORD code) {
    return ExplainResult(code, Audience::CommandLine);
}

struct KnownCase {
    DWORD code;
    const char* name;
    // Matched as a substring, so the wording around it may change without breaking the table.
    const char* inNextStep;  // a part of the next step
};

TEST(ResultReport, CodesOfTheMonitorAndTheLibraryHaveTheirOwnNextStep) {
    const KnownCase cases[] = {
        {LDR_SETTINGS_INCOMPLETE, "LDR_SETTINGS_INCOMPLETE", "parameters named above"},
        {LDR_FILE_TOO_LARGE, "LDR_FILE_TOO_LARGE", "16777215 bytes"},
        {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION",
         "the printer's port is in use by another program: close it and try again"},
        {RPC_S_SERVER_TOO_BUSY, "RPC_S_SERVER_TOO_BUSY", "too many connections"},
        {ERROR_OUT_OF_PAPER, "ERROR_OUT_OF_PAPER", "load paper"},
        {ERROR_DEVICE_NOT_AVAILABLE, "ERROR_DEVICE_NOT_AVAILABLE", "put the printer online"},
        {ERROR_BAD_DEVICE, "ERROR_BAD_DEVICE", "--device PATH"},
    };
    for (const KnownCase& c : cases) {
        const ResultExplanation text = ExplainResult(c.code);
        EXPECT_EQ(text.name, c.name);
        EXPECT_FALSE(text.meaning.empty()) << c.name;
        // This is the text for codes without an entry; a listed code that falls back to it has
        // lost its meaning.
        EXPECT_NE(text.meaning, "a result without a known meaning") << c.name;
        EXPECT_NE(text.nextStep.find(c.inNextStep), std::string::npos) << text.nextStep;
        // Switching the printer off and on is not the advice for these codes: their steps concern
        // settings, file size, connections, paper or the port.
        EXPECT_EQ(text.nextStep.find("off and on"), std::string::npos) << c.name;
    }
}

TEST(ResultReport, PortInUseWithoutAKnownHolderSaysAnotherProgram) {
    // No device node: nobody to look for.
    const std::string report = ResultReport(ERROR_SHARING_VIOLATION, "", "");
    // The meaning is taken from ExplainResult instead of being written out, because it may be the
    // system's own text. The report closes it with a full stop only if it does not already end in
    // one, so both forms are allowed for here.
    EXPECT_EQ(report,
              "Result 0x20 (32) ERROR_SHARING_VIOLATION: " +
                  ExplainResult(ERROR_SHARING_VIOLATION).meaning +
                  (ExplainResult(ERROR_SHARING_VIOLATION).meaning.ends_with('.') ? "" : ".") +
                  "\nWhat to do: the printer's port is in use by another program: close it and "
                  "try again.");
}

TEST(ResultReport, PortInUseSentenceNamesProgramAndPid) {
    // The third member of the holder, here "flock", does not appear in the sentence. This form is
    // a whole sentence with a capital and a full stop, while PortInUseStep gives the same words
    // without them.
    EXPECT_EQ(PortInUseSentence({4242, "minicom", "flock"}),
              "The printer's port is in use by minicom (pid 4242): close it and try again.");
    // Without a program name the pid stands alone, with no empty name and no parentheses.
    EXPECT_EQ(PortInUseSentence({7, "", "open"}),
              "The printer's port is in use by pid 7: close it and try again.");
}

TEST(CommandLineWording, NamesTheCodeItsMeaningAndWhatToDo) {
    const ResultExplanation loadMode = CommandLine(0x20000104);
    // Codes from 0x20000000 on are shown in hex alone; small system codes also get their decimal
    // value, as CodeText(21) shows below.
    EXPECT_EQ(loadMode.hex, "0x20000104");
    EXPECT_EQ(loadMode.name, "LDR_LOAD_MODE_FAILED");
    EXPECT_NE(loadMode.nextStep.find("off and on"), std::string::npos);

    // System codes: the system's text, hex and decimal.
    const ResultExplanation notReady = CommandLine(21);
    EXPECT_EQ(notReady.meaning, qtl::SystemErrorText(21));
    EXPECT_FALSE(notReady.nextStep.empty());
    // 21 is 16 + 5, hence 0x15.
    EXPECT_EQ(CodeText(21), "0x15 (21)");
    // rfind with position 0 tests for a prefix. What follows the colon is left open here. 1722 is
    // 6 * 256 + 11 * 16 + 10, hence 0x6ba.
    EXPECT_EQ(ResultSentence(1722).rfind("result 0x6ba (1722) RPC_S_SERVER_UNAVAILABLE: ", 0), 0u);
    EXPECT_EQ(ResultSentence(0x20000104),
              "result 0x20000104 LDR_LOAD_MODE_FAILED: the printer did not acknowledge the "
              "switch into or out of its load mode.");

    // A code nobody knows still gets a meaning and a next step.
    const ResultExplanation unknown = CommandLine(0x20000777);
    EXPECT_FALSE(unknown.meaning.empty());
    EXPECT_NE(unknown.nextStep.find("Carrow.log"), std::string::npos);
    EXPECT_EQ(CommandLine(0).meaning, "success");
}

TEST(CommandLineWording, AMonitorWithTooManyConnectionsGetsItsOwnNextStep) {
    const ResultExplanation busy = CommandLine(RPC_S_SERVER_TOO_BUSY);
    EXPECT_EQ(busy.name, "RPC_S_SERVER_TOO_BUSY");
    EXPECT_EQ(busy.meaning, qtl::SystemErrorText(RPC_S_SERVER_TOO_BUSY));
    // Compared in full, unlike the dialog's step for the same code, of which the first test checks
    // just "too many connections".
    EXPECT_EQ(busy.nextStep,
              "the port monitor qtl-monitor has too many connections: close other programs that "
              "use the printers (or end a program that keeps opening connections), then run the "
              "command again");
}

// Goes one way: a code the dialog names must have the same name for carrow. Codes that carrow
// alone words are covered by the next test.
TEST(CommandLineWording, EveryCodeTheDialogProgramNamesCarrowNamesToo) {
    std::vector<DWORD> codes;
    // The codes are swept instead of listed, so a new entry within 0 to 1999 or 0x20000000 to
    // 0x200003ff is checked without a change here. Entries outside these ranges are not reached.
    for (DWORD code = 0; code < 2000; ++code) {
        codes.push_back(code);
    }
    for (DWORD code = 0x20000000; code < 0x20000400; ++code) {
        codes.push_back(code);
    }
    int named = 0;
    for (const DWORD code : codes) {
        const ResultExplanation dialog = ExplainResult(code);
        // An empty name marks a code the dialog has no entry for.
        if (dialog.name.empty()) {
            continue;
        }
        ++named;
        const ResultExplanation text = CommandLine(code);
        EXPECT_EQ(text.name, dialog.name) << code;
        // A code with a name must have a next step of its own, not one that sends the user to the
        // log, as the unknown code 0x20000777 gets above.
        EXPECT_EQ(text.nextStep.find("Carrow.log in the current folder"), std::string::npos)
            << code;
    }
    // Without this the test would also pass if no code had a name, since the loop would then check
    // nothing.
    EXPECT_GT(named, 0);
}

TEST(CommandLineWording, EveryCodeCarrowWordsHasItsNameFromTheOneTable) {
    int worded = 0;
    // Each base covers 2000 codes, so the upper range ends at 0x200007cf, further than the sweep
    // in the test before.
    for (const DWORD base : {DWORD{0}, DWORD{0x20000000}}) {
        for (DWORD code = base; code < base + 2000; ++code) {
            const auto entry = FindKnownResult(code, Audience::CommandLine);
            if (!entry) {
                continue;
            }
            ++worded;
            // ASSERT ends the test here, because comparing a std::string with a null pointer on
            // the next line would be undefined behavior.
            ASSERT_NE(entry->name, nullptr) << code;
            EXPECT_EQ(CommandLine(code).name, entry->name) << code;
        }
    }
    EXPECT_GT(worded, 0);
}

TEST(CommandLineWording, APortInUseNamesItsHolderAndNeverAsksToSwitchThePrinterOffAndOn) {
    const ResultExplanation inUse = CommandLine(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(inUse.name, "ERROR_SHARING_VIOLATION");
    // With only a code to go by, the holder is unknown and the step says "another program".
    // PortInUseStep fills in the name and pid once a holder is known.
    EXPECT_EQ(inUse.nextStep,
              "the printer's port is in use by another program: close it and try again");
    EXPECT_EQ(PortInUseStep(qtl::portlock::Holder{4242, "minicom", "lock file"}),
              "the printer's port is in use by minicom (pid 4242): close it and try again");
    EXPECT_EQ(PortInUseStep(qtl::portlock::Holder{4242, "", "flock"}),
              "the printer's port is in use by pid 4242: close it and try again");
    // These codes concern the port, the paper or the device, so neither a power cycle nor the log
    // may be offered as the next step.
    for (const DWORD code : {ERROR_SHARING_VIOLATION, ERROR_OUT_OF_PAPER,
                             ERROR_DEVICE_NOT_AVAILABLE, ERROR_IO_DEVICE, ERROR_BAD_DEVICE}) {
        const ResultExplanation text = CommandLine(code);
        EXPECT_FALSE(text.name.empty()) << code;
        EXPECT_EQ(text.nextStep.find("off and on"), std::string::npos) << code;
        EXPECT_EQ(text.nextStep.find("Carrow.log"), std::string::npos) << code;
    }
}

// The types carrow names for a type the library refuses come from the
// module-type table: every loadable type, and no type that cannot be loaded.
TEST(CommandLineWording, TheRefusedTypesStepNamesTheLoadableTypesOfTheTable) {
    const std::string step = CommandLine(LDR_INVALID_TYPE).nextStep;
    // The literal fixes the order and the "or" before the last type; the loop below then ties the
    // same text to the module table. A new loadable type therefore needs a change here too.
    EXPECT_EQ(step, "give one of the types mod, frm, fnt, tbf, pga or msr with --type");
    for (const carrow::ModuleType& row : carrow::kModuleTypes) {
        // The leading blank keeps a key from matching in the middle of another word. The
        // comparison goes both ways: a loadable type must be named, and any other must not be.
        const bool named = step.find(" " + std::string(row.key)) != std::string::npos;
        EXPECT_EQ(named, row.Loadable()) << row.key;
    }
    // The dialog's user picks from a list, so its step must not mention the --type option.
    EXPECT_EQ(ExplainResult(LDR_INVALID_TYPE).nextStep,
              "choose one of the types of the \"File Type\" list");
}

// A broken line while no port monitor listens is the monitor's end, not the
// printer's cable; with no node and no printer nothing else is looked up.
TEST(CommandLineWording, ABrokenLineWithoutAMonitorSaysTheMonitorEnded) {
    // A fresh, empty runtime folder keeps a monitor that runs on the test machine from being
    // found.
    const testing::TempDir runtime;
    const char* before = std::getenv("QTL_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string kept = before != nullptr ? before : "";
    ::setenv("QTL_RUNTIME_DIR", runtime.path().c_str(), 1);
    // Both results are computed while the variable points to the empty folder, and the environment
    // is restored before the checks, so a failed check cannot leave it changed for later tests.
    const CommandLineResult broken = ExplainCommandLineResult(PRT_COMMUNICATION_BROKEN, "", u"");
    const CommandLineResult access = ExplainCommandLineResult(ERROR_ACCESS_DENIED, "", u"");
    // A variable that was unset is removed again instead of being set to an empty text, which
    // would be a different state.
    if (before != nullptr) {
        ::setenv("QTL_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        ::unsetenv("QTL_RUNTIME_DIR");
    }
    EXPECT_TRUE(broken.monitorEnded);
    EXPECT_EQ(broken.sentence.rfind("result 0x20000003 PRT_COMMUNICATION_BROKEN: the port monitor "
                                    "qtl-monitor ended during the operation",
                                    0),
              0u)
        << broken.sentence;
    EXPECT_NE(broken.text.nextStep.find("carrow version"), std::string::npos);
    // The monitor is just as absent here, yet the wording stays the ordinary one: a missing
    // monitor explains a broken line, not a denied access.
    EXPECT_FALSE(access.monitorEnded);
    EXPECT_EQ(access.sentence, ResultSentence(ERROR_ACCESS_DENIED));
    EXPECT_EQ(access.accessAdvice, "");  // no node to advise on
    EXPECT_EQ(access.text.nextStep, CommandLine(ERROR_ACCESS_DENIED).nextStep);
}

}  // namespace
}  // namespace qtlloader
