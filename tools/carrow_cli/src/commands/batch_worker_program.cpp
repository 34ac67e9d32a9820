#include "batch_worker_program.h"

#include <unistd.h>

#include <array>

#include "download_type.h"
#include "result_report.h"

namespace carrow_cli {

using qtl::batch::FileFor;
using qtl::batch::ResolvedStep;
using qtl::batch::StepKind;
using qtl::batch::Target;
using qtlops::NameOf;

namespace {

std::string OwnProgramPath() {
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return "carrow";
    }
    return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::vector<std::string> StepArguments(const ResolvedStep& step, const Target& target) {
    std::vector<std::string> args;
    switch (step.kind) {
        case StepKind::Version:
        case StepKind::Verify:
            args = {"version"};
            break;
        case StepKind::Download:
            args = {"download", step.file, "--type", std::string(NameOf(step.type))};
            if (step.expect == "changed") {
                args.emplace_back("--compare");
            }
            break;
        case StepKind::SettingsWrite:
        case StepKind::SettingsRead:
            args = {"settings", step.kind == StepKind::SettingsWrite ? "write" : "read",
                    FileFor(step, target)};
            if (!step.reference.empty()) {
                args.insert(args.end(), {"--ref", step.reference});
            }
            break;
    }
    args.emplace_back("--json");
    if (!target.device.empty()) {
        args.insert(args.end(), {"--device", target.device});
    } else {
        args.insert(args.end(), {"--printer", target.printer});
    }
    return args;
}

qtl::batch::WorkerProgram CarrowWorkerProgram() {
    qtl::batch::WorkerProgram program;
    program.path = OwnProgramPath();
    program.name = "carrow";
    program.arguments = StepArguments;
    // carrow starts the port monitor on demand unless the printer table
    // switches that off.
    program.startsMonitor = [] { return !qtlloader::MonitorAutoStartDisabled(); };
    return program;
}

}  // namespace carrow_cli
