// The plan of a batch: which printers, which steps in which order, and
// how the run goes on (printers at once, stop at a printer's first failure,
// retries per step), read from a TOML file. Reading checks the plan's shape
// only (keys, types, a step list that makes sense); the printers and files it
// names are checked by batch_plan_check.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qtl::batch {

enum class StepKind { Version, Download, SettingsWrite, SettingsRead, Verify };

// "version", "download", "settings write", "settings read", "verify".
std::string_view StepName(StepKind kind);

struct PlanStep {
    StepKind kind = StepKind::Version;
    // The file of the step as the plan gives it (download, settings_write,
    // settings_read: may hold "{printer}"); empty for version and verify.
    std::string file;
    std::optional<std::string> expect;     // download: "verified" or "changed"
    std::optional<std::string> reference;  // settings: the reference file
    int line = 0;                          // the step's line in the plan
};

// A printer of the table by name, or a device node.
struct PlanPrinter {
    std::string name;
    std::string device;
    int line = 0;
};

struct Plan {
    bool allPrinters = false;  // printers = "all": the family's printers
    std::vector<PlanPrinter> printers;
    std::optional<std::int64_t> parallel;  // none: all at once
    bool stopOnFailure = true;
    std::int64_t retries = 0;
    std::vector<PlanStep> steps;
};

// Bounds that keep a mistyped number from meaning something absurd.
inline constexpr std::int64_t kMaxRetries = 10;
inline constexpr std::int64_t kMaxParallel = 256;

// A problem of the plan: its line (0: the plan as a whole) and what is wrong.
struct PlanError {
    int line = 0;
    std::string message;
};

// "<source>:<line>: <message>", or "<source>: <message>" without a line.
std::string FormatPlanError(const std::string& source, const PlanError& error);

// The problems ordered by their line (those of the whole plan first).
void SortPlanErrors(std::vector<PlanError>& errors);

struct PlanReading {
    Plan plan;
    // Empty when the plan's shape is sound; the usable parts of the plan are
    // kept either way.
    std::vector<PlanError> errors;
    bool parsed = true;  // false: not TOML at all (nothing else was checked)
};

// Reads the plan's text; `source` names it in the messages.
PlanReading ReadPlan(std::string_view text, const std::string& source);

}  // namespace qtl::batch
