// What a run needs before its first printer is touched: room for its
// workers' descriptors, a new folder for the run and a working folder for
// each printer in it (its worker's output, Carrow.log and the files it
// writes stay apart from the other printers').
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "batch_plan_check.h"
#include "batch_worker.h"

namespace qtl::batch {

// Empty when the batch can hold the open files of the workers it runs at
// once; else what is short and what to do ("the batch runs 8 printers at
// once: ...; no printer was touched.\nWhat to do: ..., or lower parallel in
// the plan").
std::string RoomForWorkers(const RunPlan& plan);

// A new folder "<prefix>-<stamp>" in `parent`, or "<prefix>-<stamp>-2" and
// on when that name is taken: a name already there (a folder, a file, a link
// someone planted) is never used. Empty when none can be made.
std::string MakeRunFolder(const std::filesystem::path& parent, std::string_view prefix,
                          std::string_view stamp);

// Empty when no user but this one and root can rename what is in `parent`;
// else why another could, in words for the person running the tool.
std::string OthersMayRenameIn(const std::filesystem::path& parent);

struct RunFolders {
    std::string run;
    std::vector<std::string> printers;  // one per target, in its order
    std::vector<FolderIdentity> made;   // which folder each printer's is
    // Why the current folder was passed over for the state folder (control
    // characters made visible); empty when it was not.
    std::string notice;
    // Empty when every folder was made; else what went wrong.
    std::string problem;
    explicit operator bool() const { return problem.empty(); }
};

// The run's folder "<prefix>-<UTC time>" in the current folder, else in the
// state folder's "batch" folder, and in it "01-<tag>", "02-<tag>", ... for
// the plan's printers. `whatToDo` ends the message when no run folder can be
// made at all. A current folder that another user could rename the run's
// folder in (they may write it and it has no sticky bit, or it is theirs) is
// not used: they could put a link under the run's name, and the workers,
// which get their folders by name, would write wherever it points.
RunFolders MakeRunFolders(const RunPlan& plan, std::string_view prefix, std::string_view whatToDo);

}  // namespace qtl::batch
