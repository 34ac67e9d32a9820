// A recording that a client process asked for: every byte its connections
// send to and read from one port, with the events of the session, appended
// to the file the client passed (see qtl/lm_recording.h). Connections of
// other processes, and of this process to other ports, are never covered.
#pragma once

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "arrival_watch.h"
#include "port_device.h"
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
    // A read of `device` (bytes may be empty): the bytes are recorded at the
    // time they had come, where that was seen, and the device is watched for
    // the next ones.
    void Read(std::span<const BYTE> bytes, const std::shared_ptr<const PortDevice>& device);
    // An event of the session ends the watch of the line: the port may be
    // about to close, and the next read watches it again.
    void Event(std::string_view what) {
        arrival_.Stop();
        writer_.Comment(script::kEventKey, what);
    }
    void LineSpeed(DWORD baud) { writer_.Comment(script::kLineSpeedKey, std::to_string(baud)); }

  private:
    const pid_t client_;
    const std::string node_;
    const std::string device_;
    const UniqueFd file_;
    script::Writer writer_;
    ArrivalWatch arrival_;
};

// Empty when the descriptor may take a recording: a regular file open for
// writing. Else why not, for the log.
std::string RecordingFileProblem(int fd);

}  // namespace qtl::monitor
