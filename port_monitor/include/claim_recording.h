// A recording that a client process asked for: every byte its connections
// send to and read from one port, with the events of the session, appended
// to the file the client passed (see qtl/lm_recording.h). Connections of
// other processes, and of this process to other ports, are never covered.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "qtl/line_settings.h"
#include "qtl/session_script.h"
#include "qtl/unique_fd.h"
#include "qtl/win_types.h"

namespace qtl::monitor {

class ClaimRecording {
  public:
    // Writes the monitor's part of the header: the node and its line.
    // `device` is the printer's Device value the port was opened from: a
    // printer that comes back as another node behind the same link (a USB
    // printer enumerated anew) is still the recorded port.
    ClaimRecording(pid_t client, std::string node, std::string device, const LineSettings& line,
                   UniqueFd file);
    // Writes the end of the recording.
    ~ClaimRecording();
    ClaimRecording(const ClaimRecording&) = delete;
    ClaimRecording& operator=(const ClaimRecording&) = delete;

    // Whether a connection of `client` to the port of `node`, opened from
    // the Device value `device`, is recorded.
    bool Covers(pid_t client, const std::string& node, const std::string& device) const {
        return client == client_ && (node == node_ || device == device_);
    }

    void Wrote(std::span<const BYTE> bytes) { writer_.Write(bytes); }
    void Read(std::span<const BYTE> bytes) { writer_.Read(bytes); }
    void Event(std::string_view what) { writer_.Comment(script::kEventKey, what); }
    void LineSpeed(DWORD baud) { writer_.Comment(script::kLineSpeedKey, std::to_string(baud)); }

  private:
    const pid_t client_;
    const std::string node_;
    const std::string device_;
    const UniqueFd file_;
    script::Writer writer_;
};

// Empty when the descriptor may take a recording: a regular file open for
// writing. Else why not, for the log.
std::string RecordingFileProblem(int fd);

}  // namespace qtl::monitor
