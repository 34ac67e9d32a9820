// carrow batch: one plan of steps on many printers, each in worker processes
// of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch_plan.h"
#include "batch_plan_check.h"
#include "batch_run.h"
#include "batch_view.h"
#include "batch_worker_program.h"
#include "command_report.h"
#include "commands.h"
#include "qtl/descriptor_limit.h"
#include "qtl/spooler.h"
#include "qtl/state_dir.h"
#include "qtl/visible_text.h"
#include "terminal.h"

namespace carrow_cli {

using qtl::json::JsonObject;
using qtl::json::JsonString;

namespace {

namespace fs = std::filesystem;
using batch::BatchView;

// What to do about a printer that a plan names and the machine lacks.
const qtl::batch::PlanAdvice kPlanAdvice{"add them with 'carrow printers add'",
                                         "'carrow ports' lists the nodes",
                                         "'carrow printers' lists the printer table"};

// A plan is a few lines; anything this big is the wrong file.
constexpr std::uintmax_t kMaxPlanBytes = 1 << 20;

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

// Reads the plan file; a failure names the file and what is wrong with it.
Expected<std::string> ReadPlanFile(const std::string& path) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (code || !fs::exists(status)) {
        return Failure{kExitUsage, path + ": there is no such plan file"};
    }
    if (!fs::is_regular_file(status)) {
        return Failure{kExitUsage, path + ": the plan is not a file"};
    }
    if (fs::file_size(path, code) > kMaxPlanBytes || code) {
        return Failure{kExitUsage,
                       path + ": the plan file is too big (more than 1 MiB) for a plan"};
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        return Failure{kExitUsage, path + ": the plan file cannot be read"};
    }
    return text.str();
}

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// A new folder carrow-batch-<time> in `parent`; empty when none can be made.
std::string MakeRunFolder(const fs::path& parent) {
    const std::string base = (parent / ("carrow-batch-" + TimeStamp())).string();
    for (int n = 1; n < 100; ++n) {
        const std::string folder = n == 1 ? base : base + "-" + std::to_string(n);
        if (::mkdir(folder.c_str(), 0755) == 0) {
            return folder;
        }
        if (errno != EEXIST) {
            return "";
        }
    }
    return "";
}

// The run's folder and one working folder per printer in it.
struct RunFolders {
    std::string run;
    std::vector<std::string> printers;
};

Expected<RunFolders> MakeFolders(const qtl::batch::RunPlan& plan) {
    RunFolders folders;
    std::error_code code;
    folders.run = MakeRunFolder(fs::current_path(code));
    if (folders.run.empty()) {
        if (const fs::path state = qtl::EnsureStateDir(code); !state.empty()) {
            fs::create_directories(state / "batch", code);
            folders.run = MakeRunFolder(state / "batch");
        }
    }
    if (folders.run.empty()) {
        return Failure{kExitFailure,
                       "cannot make a working folder for the printers, neither in the current "
                       "folder nor in the state folder: run carrow batch from a folder you may "
                       "write"};
    }
    for (std::size_t i = 0; i < plan.targets.size(); ++i) {
        const std::string number = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1) + "-";
        const std::string folder = folders.run + "/" + number + plan.targets[i].fileTag;
        if (::mkdir(folder.c_str(), 0755) != 0) {
            return Failure{kExitFailure, "cannot make the working folder " + folder + ": " +
                                             std::strerror(errno)};
        }
        folders.printers.push_back(folder);
    }
    return folders;
}

// Open files of one running worker in the batch: its two pipes (both ends
// while it starts) and its output file.
constexpr int kFilesPerWorker = 6;
// The batch's own: the plan, the terminal, the signal descriptor and more.
constexpr int kBatchOwnFiles = 16;

// Without room for its workers' pipes a batch would fail printer after
// printer with "Too many open files"; it says so before any is touched.
Expected<RunFolders> RoomForWorkers(const qtl::batch::RunPlan& plan) {
    const std::size_t atOnce = std::min(plan.parallel, plan.targets.size());
    const int need = kBatchOwnFiles + kFilesPerWorker * static_cast<int>(atOnce);
    const std::string shortage = qtl::DescriptorShortage(need);
    if (shortage.empty()) {
        return RunFolders{};
    }
    return Failure{kExitFailure,
                   "the batch runs " + std::to_string(atOnce) + " printers at once: " + shortage +
                       "; no printer was touched.\nWhat to do: " + qtl::DescriptorAdvice() +
                       ", or lower parallel in the plan"};
}

}  // namespace

int RunBatch(const CommandLine& line) {
    const Expected<std::string> text = ReadPlanFile(line.operand);
    if (!text) {
        return PlanErrors(line, {text.failure().message});
    }
    const qtl::batch::PlanReading reading = qtl::batch::ReadPlan(*text, line.operand);
    const qtl::batch::PlanCheck check =
        reading.parsed ? qtl::batch::CheckPlan(reading.plan, line.operand,
                                               qtl::spooler::ListPrinters(), kPlanAdvice)
                       : qtl::batch::PlanCheck{};
    std::vector<qtl::batch::PlanError> problems = reading.errors;
    problems.insert(problems.end(), check.errors.begin(), check.errors.end());
    if (!problems.empty()) {
        qtl::batch::SortPlanErrors(problems);
        std::vector<std::string> texts;
        for (const qtl::batch::PlanError& problem : problems) {
            texts.push_back(qtl::batch::FormatPlanError(line.operand, problem));
        }
        return PlanErrors(line, texts);
    }
    const qtl::batch::RunPlan& plan = check.plan;

    Expected<RunFolders> made = RoomForWorkers(plan);
    if (made) {
        made = MakeFolders(plan);
    }
    if (!made) {
        const Failure& failure = made.failure();
        std::fprintf(stderr, "carrow: %s.\n", qtl::VisibleLines(failure.message).c_str());
        if (line.json) {
            std::printf("%s\n", JsonObject()
                                    .Text("event", "summary")
                                    .Bool("success", false)
                                    .Number("exit_status", failure.exitStatus)
                                    .Text("error", failure.message)
                                    .Serialize()
                                    .c_str());
        }
        return failure.exitStatus;
    }
    const std::string& runFolder = made->run;
    const std::vector<std::string>& folders = made->printers;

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
    qtl::batch::BatchRunner runner(plan, folders, CarrowWorkerProgram());
    BatchView view(plan, runner.jobs(), live, liveOut, line.json);
    const qtl::batch::BatchOutcome outcome = runner.Run(view);
    view.Close();
    const int exitStatus = outcome.AllPassed(runner.jobs()) ? kExitSuccess : kExitFailure;
    if (line.json) {
        std::printf("%s\n", batch::SummaryJson(plan, runner.jobs(), outcome, exitStatus, runFolder)
                                .Serialize()
                                .c_str());
    } else {
        std::fputs(qtl::VisibleLines(batch::SummaryText(plan, runner.jobs(), outcome)).c_str(),
                   stdout);
        std::printf("Working folders: %s\n", qtl::VisibleText(runFolder).c_str());
    }
    std::fflush(stdout);
    return exitStatus;
}

}  // namespace carrow_cli
