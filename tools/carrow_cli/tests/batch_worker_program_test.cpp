// carrow as the worker of its own batch: the command line of each step.
#include "batch_worker_program.h"

#include <gtest/gtest.h>

namespace carrow_cli {
namespace {

using qtl::batch::ResolvedStep;
using qtl::batch::StepKind;
using qtl::batch::Target;

TEST(BatchWorker, CommandLinesOfTheSteps) {
    Target printer{"Talvik Line 0", "Talvik Line 0", "", "Talvik Line 0"};
    // The last field is what file names use: {printer} in the read step's path becomes ttyUSB0,
    // while --device gets the full path.
    Target device{"/dev/ttyUSB0", "", "/dev/ttyUSB0", "ttyUSB0"};
    ResolvedStep download;
    download.kind = StepKind::Download;
    download.file = "/plans/QTLFW200.MOD";
    download.type = DL_MOD;
    // The list below has --compare for this step; the expected word itself is not passed on.
    download.expect = "changed";
    EXPECT_EQ(StepArguments(download, printer),
              (std::vector<std::string>{"download", "/plans/QTLFW200.MOD", "--type", "mod",
                                        "--compare", "--json", "--printer", "Talvik Line 0"}));
    ResolvedStep read;
    read.kind = StepKind::SettingsRead;
    read.file = "/plans/{printer}.ini";
    read.reference = "/plans/QTL7300.ref";
    EXPECT_EQ(
        StepArguments(read, device),
        (std::vector<std::string>{"settings", "read", "/plans/ttyUSB0.ini", "--ref",
                                  "/plans/QTL7300.ref", "--json", "--device", "/dev/ttyUSB0"}));
    ResolvedStep verify;
    // A verify step becomes the version command, which gets no file, just the JSON switch and the
    // printer.
    verify.kind = StepKind::Verify;
    EXPECT_EQ(StepArguments(verify, printer),
              (std::vector<std::string>{"version", "--json", "--printer", "Talvik Line 0"}));
}

}  // namespace
}  // namespace carrow_cli
