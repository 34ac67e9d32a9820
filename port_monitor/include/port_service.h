// The procedures of the language-monitor interface as the monitor carries
// them out: port connections (context handles) of client processes, the
// ports they share, claims, reads, writes and device control.
//
// A context handle belongs to the client process that made it: calls from
// any other process see it as unknown (ERROR_INVALID_HANDLE). When a client
// process has no connection left, Rundown closes all its handles, which
// releases its claims.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <unordered_map>

#include "claim_recording.h"
#include "printer_port.h"
#include "qtl/lm_protocol.h"
#include "qtl/spooler.h"

namespace qtl::monitor {

using PrinterLookup =
    std::function<std::optional<qtl::spooler::PrinterRecord>(std::u16string_view name)>;

struct ServiceOptions {
    // Finds a printer of the printer table by name (the program passes
    // qtl::spooler::FindPrinter; tests their own table).
    PrinterLookup lookup;
    // Longest time a portRead waits for the first byte (system ms).
    double firstByteWaitMs = 5;
    // A portWrite gives up with ERROR_TIMEOUT after this long without
    // progress (system ms).
    double writeStallTimeoutMs = 5000;
};

class PortService {
  public:
    explicit PortService(ServiceOptions options);
    ~PortService();
    PortService(const PortService&) = delete;
    PortService& operator=(const PortService&) = delete;

    // `client` is the calling process (from the connection's credentials).
    DWORD Connect(pid_t client, std::u16string_view printerName, lm::WireHandle& handle);
    // `handle` becomes 0 when the connection was closed.
    DWORD Disconnect(pid_t client, lm::WireHandle& handle);
    // A negative time-out waits without limit.
    DWORD Claim(pid_t client, lm::WireHandle handle, LONG timeoutMs);
    DWORD Release(pid_t client, lm::WireHandle handle);
    DWORD Write(pid_t client, lm::WireHandle handle, std::span<const BYTE> data,
                std::size_t& written);
    DWORD Read(pid_t client, lm::WireHandle handle, std::span<BYTE> buffer, std::size_t& got);
    // lm::kIoCtlClaimHolder is answered here for any connection of the port;
    // every other code goes to the device of a connection that may use it.
    DWORD IoCtl(pid_t client, lm::WireHandle handle, DWORD code, std::u16string_view value,
                std::span<const BYTE> input, std::span<BYTE> out, std::size_t& outLen);

    // lm::kIoCtlRecordClaims: records the client's connections to the
    // handle's port into `file` until the handle is closed. 0;
    // ERROR_INVALID_PARAMETER for a descriptor that is no regular file open
    // for writing; ERROR_BUSY when that port of the client is already
    // recorded.
    DWORD StartRecording(pid_t client, lm::WireHandle handle, UniqueFd file);

    // Closes every handle of the client process.
    void Rundown(pid_t client);
    // Wakes every waiting claim and closes all handles and ports; later
    // calls find no handle.
    void Stop();

    // Number of open handles (for the log and for tests).
    std::size_t HandleCount() const;

  private:
    struct Connection {
        pid_t owner = 0;
        std::shared_ptr<PrinterPort> port;
        std::string printer;  // for the log
    };
    struct PortEntry {
        bool opening = false;
        std::shared_ptr<PrinterPort> port;
    };

    // The port of a client's handle and, when that connection is recorded,
    // its recording.
    std::shared_ptr<PrinterPort> PortOf(pid_t client, lm::WireHandle handle,
                                        std::shared_ptr<ClaimRecording>* recording = nullptr);
    // The recording that covers a connection of `client` to `port` (mutex_
    // held).
    std::shared_ptr<ClaimRecording> RecordingLocked(pid_t client, const PrinterPort& port) const;
    // Writes an event into every recording of the port (mutex_ held).
    void RecordEventLocked(const PrinterPort& port, std::string_view what) const;
    // Opens the node for a printer and logs what came of it. Called without
    // mutex_ held.
    std::shared_ptr<PortDevice> OpenNode(const std::string& node, const LineSettings& line,
                                         const std::string& printer, DWORD& error);
    // A claim on a port whose device has gone: opens the node again (or
    // joins the port that another connection opened meanwhile).
    DWORD Reopen(lm::WireHandle handle, std::shared_ptr<PrinterPort>& port);
    // Answers who holds the claim of the handle's port (another connection's
    // process and program), without claiming or touching the device.
    DWORD TellClaimHolder(pid_t client, lm::WireHandle handle, std::span<BYTE> out,
                          std::size_t& outLen);
    // Logs who holds the claim that `client` waited for in vain.
    void LogClaimHolder(pid_t client, const std::shared_ptr<PrinterPort>& port);
    // Closes one handle; called with mutex_ held.
    void CloseLocked(lm::WireHandle handle);
    // After a device failure: forget the port so that the next portConnect
    // opens the node anew.
    void Forget(const std::shared_ptr<PrinterPort>& port);
    // Runs one operation on the device behind a client's handle; a device
    // that has gone makes the port forgotten.
    using DeviceOperation =
        std::function<DWORD(const std::shared_ptr<PortDevice>&, ClaimRecording*)>;
    DWORD OnDevice(pid_t client, lm::WireHandle handle, const DeviceOperation& operation);
    lm::WireHandle NewHandleLocked();

    const ServiceOptions options_;
    mutable std::mutex mutex_;
    std::unordered_map<lm::WireHandle, Connection> handles_;
    std::map<std::string, PortEntry> ports_;  // by device node, links resolved
    // By the handle that asked for the recording.
    std::unordered_map<lm::WireHandle, std::shared_ptr<ClaimRecording>> recordings_;
    std::mt19937_64 random_;
    bool stopped_ = false;
};

}  // namespace qtl::monitor
