// Making sure the port monitor runs before a tool connects to it: asking the
// spooler for a printer's Model starts qtl-monitor when nothing listens at its
// socket, the way the Windows spooler loads a printer's language monitor.
#pragma once

#include <string>

namespace qtl::spooler::detail {

enum class MonitorStart {
    AlreadyRunning,  // something accepted a connection at the socket
    Disabled,        // the monitor key has AutoStart = 0
    NoProgram,       // no qtl-monitor was found
    StartFailed,     // the program could not be started
    Started,         // started, and it accepts connections
    NotListening,    // started, but it ended or did not listen in time
};

// True when a connection to the monitor's socket is accepted.
bool MonitorListening();

// Where the installed monitor lies, relative to the installed libraries'
// folder and to the programs' folder (libexec/qtl).
extern const char* const kMonitorFromLibraryFolder;
extern const char* const kMonitorFromProgramFolder;

// The program to start: `configured` (QTL_MONITOR) when set, used as given
// when it is an absolute path (a relative one gives none);
// else qtl-monitor in `besideFolder` (the folder of the library holding this
// code); else the installed one in the monitor's folder relative to it; else
// the first qtl-monitor in the absolute folders of `searchPath` (PATH). Only
// executable files count. Empty when there is none.
std::string FindMonitorProgram(const char* configured, const std::string& besideFolder,
                               const char* searchPath);

// Starts the monitor unless it runs or is disabled, and waits (in real time,
// at most a few seconds) until it accepts connections. Calls are serialized
// within the process.
MonitorStart EnsureMonitorRunning();

}  // namespace qtl::spooler::detail
