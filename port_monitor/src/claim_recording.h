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
    ClaimRecording(pid_t client, std::string node, const LineSettings& line, UniqueFd file);
    // Writes the end of the recording.
    ~ClaimRecording();
    ClaimRecording(const ClaimRecording&) = delete;
    ClaimRecording& operator=(const ClaimRecording&) = delete;

    // Whether a connection of `client` to the port of `node` is recorded.
    bool Covers(pid_t client, const std::string& node) const {
        return client == client_ && node == node_;
    }

    void Wrote(std::span<const BYTE> bytes) { writer_.Write(bytes); }
    void Read(std::span<const BYTE> bytes) { writer_.Read(bytes); }
    void Event(std::string_view what) { writer_.Comment(script::kEventKey, what); }
    void LineSpeed(DWORD baud) { writer_.Comment(script::kLineSpeedKey, std::to_string(baud)); }

  private:
    const pid_t client_;
    const std::string node_;
    const UniqueFd file_;
    script::Writer writer_;
};

// Empty when the descriptor may take a recording: a regular file open for
// writing. Else why not, for the log.
std::string RecordingFileProblem(int fd);

}  // namespace qtl::monitor
