// The program that runs each step of a batch as a worker process, given by
// the front end that starts the batch: the batch knows how to run and judge a
// step, the front end how its program is called.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_plan_check.h"

namespace qtl::batch {

struct WorkerProgram {
    std::string path;  // the program started for each step
    // Its name in messages ("<name> ended with exit status 2"); its standard
    // error goes to WorkerOutputFile(name) in the printer's folder.
    std::string name;
    // The arguments of one step for one printer (without the program). A
    // worker prints one JSON object on its standard output (see
    // batch_step.h) and its progress to the feed (batch_progress_feed.h).
    std::function<std::vector<std::string>(const ResolvedStep&, const Target&)> arguments;
    // Whether the worker starts a port monitor itself when none runs.
    std::function<bool()> startsMonitor;
};

// "<name>-output.txt": where a worker's standard error is kept.
std::string WorkerOutputFile(std::string_view name);

}  // namespace qtl::batch
