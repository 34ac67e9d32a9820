// Where a front end lets the download library write its log: the library
// opens its log in the current folder as it loads and ends the process when
// it cannot, so a front end started in a folder it may not write (from a
// desktop menu, say) moves into the per-user state folder first.
#pragma once

#include <string>

namespace qtl {

struct LogFolder {
    std::string path;            // absolute folder the log will be written in; empty on failure
    bool moved = false;          // the state folder, not the current folder
    std::string error;           // why neither can take the log
    std::string currentProblem;  // when moved: why the current folder cannot take it
};

// The current folder when a file `logName` can be created or written there
// (and `preferStateFolder` is false); else the state folder, created when
// missing. Changes nothing but the state folder's existence: the caller
// changes into `path` when `moved`.
LogFolder ChooseLogFolder(const char* logName, bool preferStateFolder);

}  // namespace qtl
