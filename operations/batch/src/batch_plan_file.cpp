/*
 * Loads a plan from disk and turns whatever is wrong with it into finished message lines. LoadPlan
 * reads the text, parses it and, if that worked, checks it against the printer table. An
 * unreadable file ends the work at once, while parse and check errors are merged and sorted into
 * one list.
 */
#include "batch_plan_file.h"

#include <sys/stat.h>

#include "qtl/regular_file.h"

namespace qtl::batch {

PlanFile ReadPlanFile(const std::string& path) {
    // The name decides which words the user reads; the descriptor read below
    // decides what is read, so a file swapped meanwhile is refused, not read.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        return {"", path + ": there is no such plan file"};
    }
    if (!S_ISREG(named.st_mode)) {
        return {"", path + ": the plan is not a file"};
    }
    const FileSnapshot snapshot = ReadFileSnapshot(path, kMaxPlanBytes);
    switch (snapshot.status) {
        case FileSnapshot::Status::kOk:
            return {std::string(snapshot.bytes.begin(), snapshot.bytes.end()), ""};
        case FileSnapshot::Status::kTooLarge:
            return {"", path + ": the plan file is too big (more than 1 MiB) for a plan"};
        case FileSnapshot::Status::kCannotOpen:
        case FileSnapshot::Status::kChanged:
        case FileSnapshot::Status::kReadError:
            break;
    }
    return {"", path + ": the plan file cannot be read"};
}

LoadedPlan LoadPlan(const std::string& path,
                    const std::function<std::vector<qtl::spooler::PrinterRecord>()>& table,
                    const PlanAdvice& advice) {
    LoadedPlan loaded;
    const PlanFile file = ReadPlanFile(path);
    if (!file) {
        loaded.errors.push_back(file.problem);
        return loaded;
    }
    const PlanReading reading = ReadPlan(file.text, path);
    // The table comes as a function so that it is fetched only for a plan that parsed; otherwise
    // an empty check adds no errors.
    const PlanCheck check =
        reading.parsed ? CheckPlan(reading.plan, path, table(), advice) : PlanCheck{};
    std::vector<PlanError> problems = reading.errors;
    problems.insert(problems.end(), check.errors.begin(), check.errors.end());
    SortPlanErrors(problems);
    for (const PlanError& problem : problems) {
        loaded.errors.push_back(FormatPlanError(path, problem));
    }
    // The plan is handed over even when there are errors, and rejected steps are then missing from
    // it, so callers must look at the errors first.
    loaded.plan = check.plan;
    return loaded;
}

}  // namespace qtl::batch
