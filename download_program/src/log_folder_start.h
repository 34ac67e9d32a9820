// The folder QTLLoader's log is written in, chosen before any library loads
// (libcarrow.so opens "Carrow.log" in the current folder as it loads).
#pragma once

#include "qtl/log_folder.h"

namespace qtlloader {

// The option that keeps the log in the per-user state folder wherever the
// program is started (the desktop entry passes it).
inline constexpr const char* kStateFolderOption = "--state-folder";

// The choice made at start.
const qtl::LogFolder& StartLogFolder();

}  // namespace qtlloader
