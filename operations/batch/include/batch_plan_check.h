// Checks a plan of a batch against the machine before any printer is
// touched: the printers it names are in the printer table (or their device
// nodes exist), the files it sends can be read and suit their step, the
// folders of the files it writes exist. Paths in the plan are relative to the
// plan file's folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch_plan.h"
#include "carrow_api.h"
#include "qtl/spooler.h"

namespace qtl::batch {

// One printer of the run.
struct Target {
    std::string label;    // the printer's name, or the device node
    std::string printer;  // the table's name (empty for a device)
    std::string device;   // the device node (empty for a printer of the table)
    std::string fileTag;  // what "{printer}" stands for in file names
};

struct ResolvedStep {
    StepKind kind = StepKind::Version;
    std::string file;  // absolute; may still hold "{printer}" (settings read)
    std::optional<std::string> expect;
    std::string reference;  // absolute; empty: the .ref beside the settings file
    DLFileType type = DL_MOD;
    // download: the module identification record the file carries, if any.
    std::optional<std::string> record;
    int line = 0;
};

struct RunPlan {
    std::vector<Target> targets;
    std::vector<ResolvedStep> steps;
    std::size_t parallel = 1;
    bool stopOnFailure = true;
    int retries = 0;
};

struct PlanCheck {
    RunPlan plan;
    std::vector<PlanError> errors;
};

// What the front end tells the user to do about a printer the plan cannot
// find, in its own commands.
struct PlanAdvice {
    std::string addPrinters;   // the table holds no printer of the family
    std::string listNodes;     // a device node does not exist
    std::string listPrinters;  // a printer's name is not in the table
};

// `planPath` names the plan in messages and gives the folder that relative
// paths start from; `table` is the printer table in file order.
PlanCheck CheckPlan(const Plan& plan, const std::string& planPath,
                    const std::vector<qtl::spooler::PrinterRecord>& table,
                    const PlanAdvice& advice);

// The file name of a step for one printer: "{printer}" replaced by its tag.
std::string FileFor(const ResolvedStep& step, const Target& target);

// Makes a printer's name safe as part of a file name: letters, digits, blank,
// '-', '_' and '.' stay, anything else (a '/', a control character) becomes
// '_'; a leading '.' too, so that the file is never hidden or "..".
std::string FileTagOf(std::string_view name);

}  // namespace qtl::batch
