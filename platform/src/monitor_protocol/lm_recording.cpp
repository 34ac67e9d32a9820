/*
 * Has the port monitor record claims into a file that the caller has opened. Start connects to the
 * monitor's socket, opens the printer's port to get a handle, then sends the record request with
 * the file's descriptor attached. These exchanges go through Call, one request and one answer at a
 * time on connection_. After a successful Start the connection stays open until Stop, which Start
 * also calls first, so that one object holds one session at a time.
 */
#include "qtl/lm_recording.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "qtl/lm_first_connect.h"
#include "qtl/runtime_dir.h"
#include "qtl/spooler.h"

namespace qtl::lm {

namespace {

// Each answer of the monitor within this many real ms.
constexpr int kAnswerLimitMs = 10000;

// Asking the spooler for a printer's Model starts the monitor when none runs.
void MakeSureMonitorRuns(std::u16string_view printerName) {
    // A string_view need not end in a null, which OpenPrinterW requires, hence the copy.
    const std::u16string name(printerName);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.c_str(), &printer, nullptr)) {
        return;
    }
    DWORD type = 0;
    DWORD needed = 0;
    BYTE model[256];
    (void)GetPrinterDataW(printer, u"Model", &type, model, sizeof model, &needed);
    ClosePrinter(printer);
}

}  // namespace

// On success body points into the reader's buffer, so it must be decoded before the next Call
// overwrites it. A negative passed means that no descriptor goes along.
bool ClaimRecording::Call(const std::vector<BYTE>& request, std::uint16_t procedure, int passed,
                          std::span<const BYTE>& body) {
    const bool sent = passed >= 0 ? SendAllWithDescriptor(connection_.get(), request, passed)
                                  : SendAll(connection_.get(), request);
    if (!sent) {
        return false;
    }
    FrameHeader header;
    if (reader_.Read(connection_.get(), MaxReplyBody, header, body, kAnswerLimitMs) !=
        FrameReader::Status::kFrame) {
        return false;
    }
    reader_.DropPassedDescriptors();
    return header.procedure == procedure;
}

DWORD ClaimRecording::Start(std::u16string_view printerName, int file, std::string& why) {
    Stop();
    if (printerName.empty() || printerName.size() > kMaxPrinterNameChars) {
        why = "the printer's name is empty or too long";
        return ERROR_INVALID_PRINTER_NAME;
    }
    const DWORD connected = ConnectToRunningMonitor(
        [&] {
            MakeSureMonitorRuns(printerName);
            return DWORD{ERROR_SUCCESS};
        },
        [&] {
            DWORD error = ERROR_SUCCESS;
            connection_.reset(ConnectToMonitor(MonitorSocketPath(), error, &why));
            // The second field is true only when the monitor is unavailable; another error, such
            // as a refused connection, leaves it false.
            return ConnectAttempt{error, !connection_ && error == RPC_S_SERVER_UNAVAILABLE};
        },
        [] {});
    if (!connection_) {
        if (why.empty()) {
            why = "no port monitor answers at " + MonitorSocketPath();
        }
        return connected;
    }
    // The reader's own limit starts once part of a frame has arrived, so without this a monitor
    // that never answers would block Call for good. Here 10000 ms become 10 s, after which the
    // receive fails.
    timeval wait{kAnswerLimitMs / 1000, 0};
    ::setsockopt(connection_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<BYTE> request;
    std::span<const BYTE> body;
    DWORD result = 0;
    EncodeConnectRequest(request, static_cast<LONG>(::getpid()), printerName);
    if (!Call(request, kPortConnect, -1, body) || !DecodeHandleReply(body, result, handle_)) {
        why = "the port monitor did not answer";
        connection_.reset();
        return RPC_S_CALL_FAILED;
    }
    if (result != ERROR_SUCCESS) {
        why = "the port monitor cannot open the printer's port (error " + std::to_string(result) +
              ")";
        connection_.reset();
        return result;
    }
    EncodeIoCtlRequest(request, handle_, kIoCtlRecordClaims, u"", {}, 0);
    std::span<const BYTE> bytes;
    if (!Call(request, kPortIoCtl, file, body) || !DecodeBytesReply(body, 0, result, bytes)) {
        why = "the port monitor did not answer";
        connection_.reset();
        return RPC_S_CALL_FAILED;
    }
    if (result != ERROR_SUCCESS) {
        why = result == ERROR_INVALID_PARAMETER
                  ? "the port monitor refused the file (it takes a regular file open for writing)"
              : result == ERROR_BUSY
                  ? "this program's session with the printer is already being recorded"
                  : "the port monitor that runs cannot record (error " + std::to_string(result) +
                        "): stop the older qtl-monitor and try again";
        // The port is open by now, so Stop is used to send the disconnect before closing, where
        // the failures above just drop the connection.
        Stop();
        return result;
    }
    return ERROR_SUCCESS;
}

void ClaimRecording::Stop() {
    if (!connection_) {
        return;
    }
    // A zero handle means that there is no open port to give back. The answer to the disconnect is
    // ignored, as the connection is closed either way.
    if (handle_ != 0) {
        std::vector<BYTE> request;
        std::span<const BYTE> body;
        EncodeHandleRequest(request, kPortDisconnect, handle_);
        (void)Call(request, kPortDisconnect, -1, body);
        handle_ = 0;
    }
    connection_.reset();
}

}  // namespace qtl::lm
