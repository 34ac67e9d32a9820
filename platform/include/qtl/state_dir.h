// The per-user state folder: logs kept across runs, the operation history and
// records of unfinished work live in $XDG_STATE_HOME/qtl (default
// ~/.local/state/qtl).
#pragma once

#include <filesystem>
#include <system_error>

namespace qtl {

// The state folder's path (not created). Empty when neither XDG_STATE_HOME nor
// HOME names an absolute folder.
std::filesystem::path StateDirPath();

// Creates the state folder (mode 0700) with its parents when missing and
// returns its path; on failure returns an empty path and sets `error`.
std::filesystem::path EnsureStateDir(std::error_code& error);

}  // namespace qtl
