// The dialog's explanation of result codes: names, meanings and next steps of
// the codes that other parts of the system report, and the port-in-use line.
#include "result_report.h"

#include <gtest/gtest.h>

#include "carrow_api.h"
#include "qtl/device_errors.h"

namespace qtlloader {
namespace {

struct KnownCase {
    DWORD code;
    const char* name;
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
        EXPECT_NE(text.meaning, "a result without a known meaning") << c.name;
        EXPECT_NE(text.nextStep.find(c.inNextStep), std::string::npos) << text.nextStep;
        EXPECT_EQ(text.nextStep.find("off and on"), std::string::npos) << c.name;
    }
}

TEST(ResultReport, PortInUseWithoutAKnownHolderSaysAnotherProgram) {
    // No device node: nobody to look for.
    const std::string report = ResultReport(ERROR_SHARING_VIOLATION, "", "");
    EXPECT_EQ(report,
              "Result 0x20 (32) ERROR_SHARING_VIOLATION: " +
                  ExplainResult(ERROR_SHARING_VIOLATION).meaning +
                  (ExplainResult(ERROR_SHARING_VIOLATION).meaning.ends_with('.') ? "" : ".") +
                  "\nWhat to do: the printer's port is in use by another program: close it and "
                  "try again.");
}

TEST(ResultReport, PortInUseSentenceNamesProgramAndPid) {
    EXPECT_EQ(PortInUseSentence({4242, "minicom", "flock"}),
              "The printer's port is in use by minicom (pid 4242): close it and try again.");
    EXPECT_EQ(PortInUseSentence({7, "", "open"}),
              "The printer's port is in use by pid 7: close it and try again.");
}

}  // namespace
}  // namespace qtlloader
