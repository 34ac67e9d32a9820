// carrow batch: one plan of steps on many printers, each in worker processes
// of its own.
#include <cstdio>

#include "batch_plan_file.h"
#include "batch_results.h"
#include "batch_run.h"
#include "batch_run_folders.h"
#include "batch_view.h"
#include "batch_worker_program.h"
#include "command_report.h"
#include "commands.h"
#include "qtl/spooler.h"
#include "qtl/visible_text.h"
#include "terminal.h"

namespace carrow_cli {

using qtl::json::JsonObject;
using qtl::json::JsonString;

namespace {

using batch::BatchView;

// What to do about a printer that a plan names and the machine lacks.
const qtl::batch::PlanAdvice kPlanAdvice{"add them with 'carrow printers add'",
                                         "'carrow ports' lists the nodes",
                                         "'carrow printers' lists the printer table"};

// Whether a line per printer fits on the terminal: lines redrawn in place
// cannot reach above its top row, so a taller view gets one line per event.
bool ViewFits(std::FILE* out, std::size_t printers) {
    const std::optional<int> rows = TerminalRows(out);
    // Room for the note of Ctrl-C and the cursor's line.
    return !rows || printers + 2 <= static_cast<std::size_t>(*rows);
}

int PlanErrors(const CommandLine& line, const std::vector<std::string>& errors) {
    // Every problem at once, so that one round of edits mends the plan.
    std::string text = "carrow: the plan cannot run; no printer was touched:\n";
    for (const std::string& error : errors) {
        text += "  " + qtl::VisibleText(error) + "\n";
    }
    std::fputs(text.c_str(), stderr);
    if (line.json) {
        std::vector<std::string> list;
        for (const std::string& error : errors) {
            list.push_back(JsonString(error));
        }
        std::printf("%s\n", JsonObject()
                                .Text("event", "summary")
                                .Bool("success", false)
                                .Number("exit_status", kExitUsage)
                                .RawArray("plan_errors", list)
                                .Serialize()
                                .c_str());
    }
    return kExitUsage;
}

}  // namespace

int RunBatch(const CommandLine& line) {
    const qtl::batch::LoadedPlan loaded =
        qtl::batch::LoadPlan(line.operand, qtl::spooler::ListPrinters, kPlanAdvice);
    if (!loaded.errors.empty()) {
        return PlanErrors(line, loaded.errors);
    }
    const qtl::batch::RunPlan& plan = loaded.plan;

    qtl::batch::RunFolders made;
    made.problem = qtl::batch::RoomForWorkers(plan);
    if (made) {
        made = qtl::batch::MakeRunFolders(plan, "carrow-batch",
                                          "run carrow batch from a folder you may write");
    }
    if (!made.notice.empty()) {
        // Said at once, so that the run's folder is not looked for here.
        std::fprintf(stderr, "carrow: %s.\n", made.notice.c_str());
    }
    if (!made) {
        std::fprintf(stderr, "carrow: %s.\n", qtl::VisibleLines(made.problem).c_str());
        if (line.json) {
            std::printf("%s\n", JsonObject()
                                    .Text("event", "summary")
                                    .Bool("success", false)
                                    .Number("exit_status", kExitFailure)
                                    .Text("error", made.problem)
                                    .Serialize()
                                    .c_str());
        }
        return kExitFailure;
    }
    const std::string& runFolder = made.run;
    const std::vector<std::string>& folders = made.printers;

    BatchView::Live live = BatchView::Live::None;
    std::FILE* liveOut = line.json ? stderr : stdout;
    if (!line.quiet) {
        if (IsLiveTerminal(liveOut)) {
            live = ViewFits(liveOut, plan.targets.size()) ? BatchView::Live::Terminal
                                                          : BatchView::Live::Lines;
        } else if (!line.json) {
            live = BatchView::Live::Lines;
        }
    }
    qtl::batch::BatchRunner runner(plan, folders, CarrowWorkerProgram(), made.made);
    BatchView view(plan, runner.jobs(), live, liveOut, line.json);
    const qtl::batch::BatchOutcome outcome = runner.Run(view);
    view.Close();
    const qtl::batch::RunSummary summary =
        qtl::batch::SummarizeRun(plan, runner.jobs(), outcome, runFolder);
    const int exitStatus = summary.success ? kExitSuccess : kExitFailure;
    if (line.json) {
        std::printf("%s\n", batch::SummaryJson(summary, exitStatus).Serialize().c_str());
    } else {
        std::fputs(qtl::VisibleLines(batch::SummaryText(summary)).c_str(), stdout);
        std::printf("Working folders: %s\n", qtl::VisibleText(runFolder).c_str());
    }
    std::fflush(stdout);
    return exitStatus;
}

}  // namespace carrow_cli
