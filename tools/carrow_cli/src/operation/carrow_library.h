// libcarrow.so, loaded when a command needs the printer (listing and editing
// the printer table do not). The library opens its log "Carrow.log" in the
// current folder as it loads and ends the process when it cannot, so the
// folder is checked first: one that cannot take the log is left for the
// per-user state folder while the library loads.
#pragma once

#include <atomic>
#include <string>

#include "carrow_api.h"
#include "command_status.h"

namespace carrow_cli {

struct CarrowLibrary {
    decltype(&::Download) Download = nullptr;
    decltype(&::GetQTLVersion) GetQTLVersion = nullptr;
    decltype(&::LoadSettings) LoadSettings = nullptr;
    std::atomic<float>* progress = nullptr;          // nDownloadProgress
    std::atomic<const char16_t*>* status = nullptr;  // m_sStaticSTS
    std::string logPath;                             // the library's Carrow.log
};

// Loads the library once per process: beside this program, else in ../lib,
// else where the system finds it (the private library folder of an
// installed carrow, through its run path). Before that, makes sure
// "Carrow.log" can be written in the current folder or else in the state
// folder ($XDG_STATE_HOME/qtl), and, when QTL_DEBUG_OUTPUT is not set, points
// the libraries' debugger output at "carrow-debug.log" in the state folder
// (rotated at 1 MiB) so that it neither runs through the progress view nor
// piles up in the current folder. A failure says what to do.
Expected<CarrowLibrary> LoadCarrow();

}  // namespace carrow_cli
