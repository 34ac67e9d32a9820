// carrow as the worker program of its own batch: each step runs as a carrow
// command with --json for one printer.
#pragma once

#include <string>
#include <vector>

#include "batch_plan_check.h"
#include "worker_program.h"

namespace carrow_cli {

// The carrow command line of a step (without the program).
std::vector<std::string> StepArguments(const qtl::batch::ResolvedStep& step,
                                       const qtl::batch::Target& target);

// The carrow program that runs this process, named "carrow" in messages.
qtl::batch::WorkerProgram CarrowWorkerProgram();

}  // namespace carrow_cli
