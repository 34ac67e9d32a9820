// How an operation ended, and the result line that the dialog keeps on
// screen until the next operation starts: what was done, how it went, the
// time it took and where the library's log lies.
#pragma once

#include <optional>
#include <string>

#include "carrow_api.h"

namespace qtlloader {

enum class OperationKind { VersionQuery, Download, SettingsRead, SettingsWrite };

struct OperationOutcome {
    OperationKind kind = OperationKind::Download;
    unsigned serial = 0;  // the operation's number (OperationRequest::serial)
    // The file downloaded, sent or created (UTF-8); empty for a query.
    std::string file;
    // The library's result; none when the operation ended before the call.
    std::optional<DWORD> result;
    // Why it ended before the call (the message the user was shown).
    std::string refusal;
    // How the call went, in a few words ("verified", "7 identifiers read",
    // "incomplete"); empty: "completed", or "failed" for a result other
    // than 0.
    std::string summary;
    // The call was a success that the user may rely on.
    bool succeeded = false;
    // Wall-clock seconds from the start of the library call to its return.
    double seconds = 0.0;
    // The folder of Carrow.log (the current folder of the program).
    std::string logFolder;
};

// "12.5 s", "42 s", "2 min 05 s".
std::string DurationText(double seconds);

// The result line, e.g.
//   "Download of QTLFW123.MOD: completed in 42 s. Log: /home/tech/Carrow.log"
//   "Download of QTLFW123.MOD: failed (result 0x20000103) after 3.1 s. Log: ..."
std::string ResultLine(const OperationOutcome& outcome);

// The file name of a path (after its last '/').
std::string FileNameOf(const std::string& path);

}  // namespace qtlloader
