// A recording of the next operation's session with the printer, for both
// front ends: the front end creates the file (new, mode 0600, never through
// a link), writes the header, and hands the open file to the port monitor,
// which appends every byte the operation sends to and reads from the
// printer's port until End. The monitor never opens a path for it.
//
//     operations::SessionRecording recording;
//     if (const std::string problem = recording.Begin(request); !problem.empty()) {
//         show(problem);  // nothing is recorded, the operation may still run
//     }
//     ... the operation ...
//     recording.End();  // the file is complete now
#pragma once

#include <string>

#include "qtl/lm_recording.h"
#include "qtl/unique_fd.h"

namespace operations {

struct RecordingRequest {
    std::string path;        // the file to create
    std::u16string printer;  // as the printer table names it
    std::string operation;   // "download", "version", "settings read", ...
    std::string tool;        // "carrow 1.4.0"
};

// What a recording holds, for the front ends' notes and the README.
inline constexpr const char* kRecordingContents =
    "every byte sent to and read from the printer, with the printer's name, "
    "module identifiers, serial number and settings values";

class SessionRecording {
  public:
    SessionRecording() = default;
    ~SessionRecording() { End(); }
    SessionRecording(const SessionRecording&) = delete;
    SessionRecording& operator=(const SessionRecording&) = delete;

    // Empty when the monitor records; else what went wrong and what to do
    // (a file this call created is removed again).
    std::string Begin(const RecordingRequest& request);
    // Ends the recording; the file is complete when this returns.
    void End();
    bool active() const { return monitor_.active(); }
    const std::string& path() const { return path_; }

  private:
    qtl::UniqueFd file_;
    qtl::lm::ClaimRecording monitor_;
    std::string path_;
};

}  // namespace operations
