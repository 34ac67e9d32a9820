// carrow's rendering of a batch's summary: the --json object keeps its keys,
// their order and its nulls, which scripts read; the table and the line
// under it name each printer's end.
#include "batch_view.h"

#include <gtest/gtest.h>

namespace carrow_cli::batch {
namespace {

using qtl::batch::JobState;
using qtl::batch::PrinterSummary;
using qtl::batch::RunSummary;
using qtl::batch::StepKind;
using qtl::batch::StepSummary;

// The fixture of both tests: one printer that passed, and one given as a device that failed after
// two attempts. The lists and totals are filled in by hand and must be kept in step with the two
// printers.
RunSummary TwoPrinterSummary() {
    RunSummary summary;
    summary.interrupted = true;
    summary.elapsedMs = 65'400;
    summary.folder = "/work/carrow-batch-1";

    PrinterSummary passed;
    passed.label = "Talvik Line 0";
    passed.state = JobState::Passed;
    passed.result = "passed";
    passed.stepsPassed = 1;
    passed.stepsTotal = 1;
    passed.verdicts = {"verified"};
    // The three numbers are the step number, the attempts and the milliseconds; the other
    // printer's {1, 2, 3'000} comes out as step_number 1, attempts 2 and elapsed_ms 3000.
    StepSummary download{StepKind::Download, 1, 1, 2'000, {}};
    download.outcome.passed = true;
    download.outcome.verdict = "verified";
    passed.steps = {download};
    passed.elapsedMs = 2'500;
    passed.folder = "/work/carrow-batch-1/01-Talvik Line 0";

    // Fields not set here show their defaults below: no verdicts becomes [] in the JSON and - in
    // the table, and stepsPassed comes out as 0.
    PrinterSummary failed;
    failed.label = "/dev/ttyUSB0";
    failed.device = "/dev/ttyUSB0";
    failed.state = JobState::Failed;
    failed.result = "failed at download: the port monitor ended";
    failed.stepsTotal = 1;
    StepSummary cut{StepKind::Download, 1, 2, 3'000, {}};
    cut.outcome.message = "the port monitor ended";
    cut.outcome.monitorEnded = true;
    cut.outcome.allDataSent = true;
    cut.outcome.mayBeInLoadMode = true;
    failed.steps = {cut};
    failed.elapsedMs = 61'000;
    failed.folder = "/work/carrow-batch-1/02-ttyUSB0";
    failed.mayBeInLoadMode = true;

    summary.printers = {passed, failed};
    summary.passed = 1;
    summary.notPassed = {"/dev/ttyUSB0"};
    summary.failed = {"/dev/ttyUSB0"};
    summary.inLoadMode = {"/dev/ttyUSB0"};
    return summary;
}

TEST(BatchSummaryView, TheJsonObjectKeepsItsKeysInOrder) {
    // The whole text is compared, so a moved, renamed or added key fails here. The 1 passed in is
    // the exit_status. The passed printer has no device and no error, which appear as null instead
    // of being left out.
    EXPECT_EQ(SummaryJson(TwoPrinterSummary(), 1).Serialize(),
              R"({"event":"summary","success":false,"exit_status":1,"interrupted":true,)"
              R"("elapsed_ms":65400,"folder":"/work/carrow-batch-1","printers":[)"
              R"({"printer":"Talvik Line 0","device":null,"state":"passed","result":"passed",)"
              R"("steps_passed":1,"steps_total":1,"verdicts":["verified"],"steps":[)"
              R"({"step":"download","step_number":1,"passed":true,"attempts":1,"elapsed_ms":2000,)"
              R"("verdict":"verified","error":null,"note":null,"monitor_ended":false,)"
              R"("all_data_sent":null}],"elapsed_ms":2500,)"
              R"("folder":"/work/carrow-batch-1/01-Talvik Line 0","may_be_in_load_mode":false},)"
              R"({"printer":"/dev/ttyUSB0","device":"/dev/ttyUSB0","state":"failed",)"
              R"("result":"failed at download: the port monitor ended","steps_passed":0,)"
              R"("steps_total":1,"verdicts":[],"steps":[)"
              R"({"step":"download","step_number":1,"passed":false,"attempts":2,"elapsed_ms":3000,)"
              R"("verdict":null,"error":"the port monitor ended","note":null,"monitor_ended":true,)"
              R"("all_data_sent":true}],"elapsed_ms":61000,)"
              R"("folder":"/work/carrow-batch-1/02-ttyUSB0","may_be_in_load_mode":true}],)"
              R"("not_passed":["/dev/ttyUSB0"],"in_load_mode":["/dev/ttyUSB0"]})");
}

TEST(BatchSummaryView, TheTableAndTheLineUnderIt) {
    RunSummary summary = TwoPrinterSummary();
    // This name has no row in the table, so it can reach the text through the last line's list
    // alone.
    summary.unfinished = {"Talvik Line 3"};
    const std::string text = SummaryText(summary);
    // rfind with position 0 tries the start alone, a test for a prefix. 2'500 ms shows as 00:02
    // and 61'000 as 01:01, as part seconds are dropped.
    EXPECT_EQ(text.rfind("\nPrinter        Steps  Verdicts  Time   Result\n"
                         "Talvik Line 0  1/1    verified  00:02  passed\n"
                         "/dev/ttyUSB0   0/1    -         01:01  failed at download: the port "
                         "monitor ended\n\n",
                         0),
              0u)
        << text;
    // The last line is found by its count. The total stays 2, the size of summary.printers, though
    // an unfinished third name was added. If the line were not there, substr would throw on npos
    // and fail the test.
    const std::string last = text.substr(text.rfind("\n1 of 2"));
    EXPECT_EQ(last.substr(last.find(" printers passed in ")),
              " printers passed in " + FormatElapsed(65'400) +
                  "; failed: /dev/ttyUSB0; left unfinished by Ctrl-C: Talvik Line 3; may still "
                  "be in load mode (switch off and on before the next try): /dev/ttyUSB0.\n");
}

}  // namespace
}  // namespace carrow_cli::batch
