// The plan of a batch from its file: the file read whole (a plan is a few
// lines, so a bigger file is refused, and a FIFO or a device never makes the
// read wait), its text read as a plan and the plan checked against the
// machine, every problem found told at once in the plan's line order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch_plan_check.h"
#include "qtl/spooler.h"

namespace qtl::batch {

// A plan file holds a few lines; anything bigger is the wrong file.
inline constexpr std::int64_t kMaxPlanBytes = 1 << 20;

struct PlanFile {
    std::string text;
    // Empty when the file was read; else what is wrong with it, naming it
    // ("<path>: there is no such plan file").
    std::string problem;
    explicit operator bool() const { return problem.empty(); }
};

// Reads the plan file at `path` (a link the user names is followed).
PlanFile ReadPlanFile(const std::string& path);

struct LoadedPlan {
    RunPlan plan;
    // Empty when the plan can run; else each problem as
    // "<path>:<line>: <message>", those of the whole plan first.
    std::vector<std::string> errors;
};

// The plan at `path`, read and checked against the printer table that
// `table` gives (asked only for a plan that reads as one).
LoadedPlan LoadPlan(const std::string& path,
                    const std::function<std::vector<qtl::spooler::PrinterRecord>()>& table,
                    const PlanAdvice& advice);

}  // namespace qtl::batch
