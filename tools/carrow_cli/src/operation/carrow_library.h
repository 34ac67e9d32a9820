// libcarrow.so, loaded through the operation layer when a command needs the
// printer (listing and editing the printer table do not), with carrow's
// words for what went wrong.
#pragma once

#include "command_status.h"
#include "loaded_carrow.h"

namespace carrow_cli {

// Loads the library once per process (see qtlops::LoadCarrow), with the
// libraries' trace in "carrow-debug.log" of the state folder. Says on
// standard error where the log is kept when the current folder cannot take
// it. A failure says what to do.
Expected<qtlops::LoadedCarrow*> LoadCarrow();

}  // namespace carrow_cli
