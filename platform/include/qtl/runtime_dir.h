// Where the port monitor listens: a Unix-domain socket named after the
// endpoint in the runtime folder $QTL_RUNTIME_DIR (default
// $XDG_RUNTIME_DIR/qtl, else /tmp/qtl-<uid>).
#pragma once

#include <sys/types.h>

#include <string>

#include "qtl/win_types.h"

namespace qtl {

// The endpoint name of the port monitor's interface.
inline constexpr const char* kMonitorEndpoint = "tvqtllm";

// The runtime folder's path (not created).
std::string RuntimeDir();
// Creates the runtime folder with mode 0700 when missing and checks that it is
// a folder owned by this user and not open to others. Returns 0, or a system
// error code (5 when it belongs to someone else or others may write to it).
DWORD EnsureRuntimeDir();
// Empty when the runtime folder is missing or safe: a real folder (not a
// link) owned by this user that no other user may write to. Otherwise a
// sentence (without a full stop) saying what is wrong, naming the owner.
std::string RuntimeDirProblem();
// The same check for any folder that holds the monitor's socket.
std::string FolderTrustProblem(const std::string& dir);
// "user NAME (uid N)", or "uid N" when the user has no name.
std::string UserText(uid_t uid);
// Path of the monitor's socket: <runtime folder>/tvqtllm.
std::string MonitorSocketPath();

}  // namespace qtl
