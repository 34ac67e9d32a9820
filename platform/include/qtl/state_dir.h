// The per-user state folder: logs kept across runs, the user's own operation
// history and records of unfinished work live in $XDG_STATE_HOME/qtl
// (default ~/.local/state/qtl). It is checked as the runtime folder is: a
// real folder owned by this user that no one else may write, in folders that
// no one else may rename it out of.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qtl {

// The state folder's path (not created). Empty when neither XDG_STATE_HOME nor
// HOME names an absolute folder.
std::filesystem::path StateDirPath();

// Empty when the state folder is missing or safe to use; otherwise a sentence
// (without a full stop) saying what is wrong and naming the owner.
std::string StateDirProblem();

// Creates the state folder with its missing parents (each mode 0700, whatever
// the umask) and returns its path after checking it; on failure returns an
// empty path and sets `error` (EACCES when the folder is not safe to use:
// StateDirProblem() says why).
std::filesystem::path EnsureStateDir(std::error_code& error);

}  // namespace qtl
