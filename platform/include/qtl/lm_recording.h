// Recording a client's session with its printer: the client asks the port
// monitor, which owns the line, to write every byte its connections send to
// and read from the printer's port into a file the client has opened.
//
// It travels as a portIoCtl with the code kIoCtlRecordClaims on a connection
// to the printer, no value, no input and no output; the open file goes along
// with the request frame as an SCM_RIGHTS descriptor. The monitor never opens
// a path for it: without a passed descriptor, or with one that is no regular
// file open for writing, the answer is ERROR_INVALID_PARAMETER. From then on
// the monitor appends, in the script format of qtl/session_script.h, the
// bytes and events of every connection of the same client process to the
// same port (its claims, writes, reads, line-speed changes, the port closed
// and opened again), and nothing of any other process. The recording ends
// when the requesting connection is disconnected or the process goes away.
//
// A monitor that does not know the code answers with an error of the device,
// which the client reports as "this monitor cannot record".
#pragma once

#include <string>
#include <string_view>

#include "qtl/lm_protocol.h"
#include "qtl/lm_transport.h"
#include "qtl/unique_fd.h"
#include "qtl/win_types.h"

namespace qtl::lm {

inline constexpr LONG kIoCtlRecordClaims = 0x514C0002;

// One recording, from Start until the object goes away.
class ClaimRecording {
  public:
    ClaimRecording() = default;
    ~ClaimRecording() { Stop(); }
    ClaimRecording(const ClaimRecording&) = delete;
    ClaimRecording& operator=(const ClaimRecording&) = delete;

    // Makes sure the monitor runs (once more when it ended on its idle time
    // before the connection), connects to the printer's port and asks for
    // the recording into `file` (which the caller keeps and may close).
    // 0, or a result code with `why` saying what went wrong.
    DWORD Start(std::u16string_view printerName, int file, std::string& why);
    // Ends the recording: the monitor has written its last line when this
    // returns.
    void Stop();
    bool active() const { return static_cast<bool>(connection_); }

  private:
    bool Call(const std::vector<BYTE>& request, std::uint16_t procedure, int passed,
              std::span<const BYTE>& body);

    UniqueFd connection_;
    WireHandle handle_ = 0;
    FrameReader reader_;
};

}  // namespace qtl::lm
