/*
 * Connects client processes to printer ports and carries out their claims, transfers and control
 * codes. A request finds its port by handle and process, asks that port for the device, and runs
 * the operation on a shared pointer that keeps the device alive meanwhile. One mutex guards the
 * tables of handles, ports and recordings; it is let go while a node is opened, a claim waits or
 * bytes move, so state read before such a gap has to be checked again after it. Where both locks
 * are needed, the service's mutex is taken before the port's own. A port whose device has gone
 * leaves the table, and the next claim on one of its handles opens it again.
 */
#include "port_service.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "monitor_log.h"
#include "qtl/descriptor_limit.h"
#include "qtl/devices/node_access.h"
#include "qtl/line_settings.h"
#include "qtl/lm_claim_holder.h"
#include "qtl/lm_recording.h"
#include "qtl/port_lock.h"
#include "qtl/resolved_path.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"

namespace qtl::monitor {

PortService::PortService(ServiceOptions options)
    : options_(std::move(options)), random_(std::random_device{}()) {}

// Stop ends waiting claims and closes the connections before the tables they use are destroyed.
PortService::~PortService() {
    Stop();
}

// The caller holds mutex_, so a handle found free stays free until it is stored. 0 is skipped
// because it stands for "no connection" here and for "no claim" in PrinterPort.
lm::WireHandle PortService::NewHandleLocked() {
    for (;;) {
        const lm::WireHandle handle = random_();
        if (handle != 0 && handles_.count(handle) == 0) {
            return handle;
        }
    }
}

namespace {

// At most this much is dropped when a claim begins.
constexpr std::size_t kDrainLimit = 64 * 1024;

// The node a Device value leads to, so that two paths to one node (a link
// under /dev/serial/by-id and the node itself) share one port.
std::string ResolvedNode(const std::string& device) {
    return ResolvedPath(device);
}

}  // namespace

// Both callers release mutex_ first, since opening a device may take time. Notes are logged even
// when the open succeeds, and a null result never leaves with ERROR_SUCCESS: Connect and Reopen
// return this error as it is, and success without a port would mislead the client.
std::shared_ptr<PortDevice> PortService::OpenNode(const std::string& node, const LineSettings& line,
                                                  const std::string& printer, DWORD& error) {
    DeviceOpenOutcome outcome;
    std::shared_ptr<PortDevice> opened = OpenPortDevice(node, line, outcome);
    for (const std::string& note : outcome.notes) {
        LogWarning("Port %s of printer \"%s\": %s", node.c_str(), printer.c_str(), note.c_str());
    }
    error = outcome.error;
    if (opened == nullptr && error == ERROR_SUCCESS) {
        error = ERROR_GEN_FAILURE;
    }
    if (opened == nullptr && error == ERROR_ACCESS_DENIED) {
        // Names the node's group and the command that fixes it.
        LogError("Cannot open %s for printer \"%s\": %s", node.c_str(), printer.c_str(),
                 devices::AccessDeniedAdvice(node).c_str());
    } else if (opened == nullptr && error != ERROR_NOT_READY) {
        LogError("Cannot open %s for printer \"%s\" (error %u): %s", node.c_str(), printer.c_str(),
                 static_cast<unsigned>(error), outcome.detail.c_str());
    }
    return opened;
}

// The first connection to a node opens it and later ones share the port. On failure the handle
// stays 0.
DWORD PortService::Connect(pid_t client, std::u16string_view printerName, lm::WireHandle& handle) {
    handle = 0;
    const auto printer =
        options_.lookup ? options_.lookup(printerName) : std::optional<spooler::PrinterRecord>{};
    const std::string name = Utf16ToUtf8(printerName);
    if (!printer) {
        // An empty lookup has two causes: the printer is unknown, or its table could not be opened
        // for want of descriptors. The second must not be reported as a wrong printer name.
        const DWORD missing = spooler::MissingPrinterError();
        if (missing == ERROR_TOO_MANY_OPEN_FILES) {
            LogError(
                "portConnect of process %d: the printer table cannot be opened: the monitor "
                "has run out of file descriptors; %s",
                client, DescriptorAdvice().c_str());
            return missing;
        }
        LogWarning("portConnect of process %d: no printer \"%s\" in the printer table", client,
                   name.c_str());
        return ERROR_INVALID_PRINTER_NAME;
    }
    const std::string device = Utf16ToUtf8(printer->device);
    if (device.empty()) {
        LogWarning("Printer \"%s\" has no Device value: add the device node to its printer key",
                   name.c_str());
        return ERROR_FILE_NOT_FOUND;
    }
    const std::string node = ResolvedNode(device);

    std::unique_lock lock(mutex_);
    // Checked under the lock, so that no port is opened once Stop has emptied the tables.
    if (stopped_) {
        return ERROR_NOT_READY;
    }
    auto found = ports_.find(node);
    // An entry that is still opening has a null port, so it has to be turned away before the port
    // is used below.
    if (found != ports_.end() && found->second.opening) {
        return ERROR_NOT_READY;
    }
    std::shared_ptr<PrinterPort> port;
    if (found != ports_.end()) {
        // The shared port keeps the line settings it was opened with; those of this printer's own
        // port value are not read.
        port = found->second.port;
    } else {
        // Open outside the lock; others asking for this port meanwhile get 21.
        ports_[node].opening = true;
        // The placeholder entry reserves the node while the lock is free, so two clients cannot
        // open it at once. The iterator found above must not be used from here on, as the table
        // may change.
        lock.unlock();
        const PortLineSettings line = ReadPortLineSettings(printer->port);
        if (!line.problem.empty()) {
            LogWarning("Printer \"%s\": %s; the line is set to %s", name.c_str(),
                       line.problem.c_str(), FormatLineSettings(line.settings).c_str());
        }
        DWORD error = ERROR_SUCCESS;
        std::shared_ptr<PortDevice> opened = OpenNode(device, line.settings, name, error);
        lock.lock();
        // Stop may have run during the open. The placeholder has to go on either failure, or later
        // connections to this node would keep getting ERROR_NOT_READY.
        if (opened == nullptr || stopped_) {
            ports_.erase(node);
            return opened == nullptr ? error : ERROR_NOT_READY;
        }
        port = std::make_shared<PrinterPort>(std::move(opened), device, line.settings);
        // The device path may be a link, so the resolved node is kept as well: CloseLocked finds
        // the table entry by it.
        port->openedNode = node;
        ports_[node] = PortEntry{false, port};
        LogInfo("Opened %s for printer \"%s\"", device.c_str(), name.c_str());
    }
    handle = NewHandleLocked();
    // Has to happen before the client can use the handle, because PrinterPort::Claim refuses one
    // that is not attached.
    port->Attach(handle);
    handles_[handle] = Connection{client, port, name};
    // A recording started on another connection of this client to the same port also notes this
    // one.
    if (const auto recording = RecordingLocked(client, *port)) {
        recording->Event("port opened");
    }
    return ERROR_SUCCESS;
}

// Needs mutex_ held. Shared by Disconnect, Rundown and Stop; an unknown handle is ignored.
void PortService::CloseLocked(lm::WireHandle handle) {
    const auto it = handles_.find(handle);
    if (it == handles_.end()) {
        return;
    }
    // A copy, because erasing the entry destroys the original while the port and owner are still
    // needed.
    const Connection connection = it->second;
    handles_.erase(it);
    // Closing the handle that started a recording removes the recording without a "port closed"
    // event. Closing another handle notes the event in a recording that covers it.
    if (recordings_.erase(handle) == 0) {
        if (const auto recording = RecordingLocked(connection.owner, *connection.port)) {
            recording->Event("port closed");
        }
    }
    // Detach also ends a claim held by this handle. When no handle is left, the port leaves the
    // table.
    if (connection.port->Detach(handle) == 0) {
        const auto entry = ports_.find(connection.port->openedNode);
        // The entry may belong to a different port: after a device loss another connection can
        // open the same node anew. Comparing the pointers keeps that newer port in the table.
        if (entry != ports_.end() && entry->second.port == connection.port) {
            ports_.erase(entry);
            LogInfo("Closed %s", connection.port->nodePath().c_str());
        }
    }
}

DWORD PortService::Disconnect(pid_t client, lm::WireHandle& handle) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    // A handle of another process gets the same answer as an unknown one.
    if (it == handles_.end() || it->second.owner != client) {
        return ERROR_INVALID_HANDLE;
    }
    CloseLocked(handle);
    handle = 0;
    return ERROR_SUCCESS;
}

// Returns null unless the handle belongs to this client. The shared pointer lets the caller go on
// without mutex_ even if the connection is closed meanwhile.
std::shared_ptr<PrinterPort> PortService::PortOf(pid_t client, lm::WireHandle handle,
                                                 std::shared_ptr<ClaimRecording>* recording) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.owner != client) {
        return nullptr;
    }
    if (recording != nullptr && !recordings_.empty()) {
        *recording = RecordingLocked(client, *it->second.port);
    }
    return it->second.port;
}

// Needs mutex_ held. The match is by process and node, not by handle, so a recording also covers
// the client's other connections to the port.
std::shared_ptr<ClaimRecording> PortService::RecordingLocked(pid_t client,
                                                             const PrinterPort& port) const {
    for (const auto& [handle, recording] : recordings_) {
        if (recording->Covers(client, port.openedNode, port.nodePath())) {
            return recording;
        }
    }
    return nullptr;
}

void PortService::RecordEventLocked(const PrinterPort& port, std::string_view what) const {
    for (const auto& [handle, recording] : recordings_) {
        for (const auto& [other, connection] : handles_) {
            if (connection.port.get() == &port &&
                recording->Covers(connection.owner, port.openedNode, port.nodePath())) {
                recording->Event(what);
                // One matching connection is enough: a recorded process with two handles on the
                // port gets the event once, not twice.
                break;
            }
        }
    }
}

DWORD PortService::StartRecording(pid_t client, lm::WireHandle handle, UniqueFd file) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.owner != client) {
        return ERROR_INVALID_HANDLE;
    }
    // The file is checked before anything is stored, so a refusal leaves no recording behind.
    const std::string problem = RecordingFileProblem(file.get());
    if (!problem.empty()) {
        LogWarning("Refused to record process %d on printer \"%s\": %s", client,
                   it->second.printer.c_str(), problem.c_str());
        return ERROR_INVALID_PARAMETER;
    }
    const PrinterPort& port = *it->second.port;
    // Prevents a second recording of the same client and port. The new one is stored under this
    // handle and ends when the handle is closed.
    if (RecordingLocked(client, port) != nullptr) {
        return ERROR_BUSY;
    }
    recordings_[handle] = std::make_shared<ClaimRecording>(client, port.openedNode, port.nodePath(),
                                                           port.line(), std::move(file));
    LogInfo("Recording the session of process %d with printer \"%s\" on %s", client,
            it->second.printer.c_str(), port.nodePath().c_str());
    return ERROR_SUCCESS;
}

// Called when an operation reports that the device is gone. Marking the port broken wakes waiting
// claims. The handles stay attached to it, which lets a later Claim bring it back through Reopen.
// If the table no longer holds the port, nothing is logged.
void PortService::Forget(const std::shared_ptr<PrinterPort>& port) {
    port->MarkBroken();
    std::lock_guard lock(mutex_);
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if (it->second.port == port) {
            LogError("The device %s has gone; its port is closed", it->first.c_str());
            RecordEventLocked(*port, "device gone");
            ports_.erase(it);
            break;
        }
    }
}

// Brings back the device behind a broken port. `port` is both input and output: on success it is
// the port the handle now uses, which may be another object than the one passed in.
DWORD PortService::Reopen(lm::WireHandle handle, std::shared_ptr<PrinterPort>& port) {
    std::unique_lock lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end() || stopped_) {
        return ERROR_INVALID_HANDLE;
    }
    // Another thread may have moved this handle or revived the port since the caller saw it
    // broken; then there is nothing left to open.
    if (it->second.port != port || !port->broken()) {
        port = it->second.port;
        return ERROR_SUCCESS;
    }
    // Resolved afresh, because a link may lead to a different node once the device is back.
    const std::string node = ResolvedNode(port->nodePath());
    const auto found = ports_.find(node);
    if (found != ports_.end()) {
        if (found->second.opening) {
            return ERROR_NOT_READY;
        }
        // Another connection has opened the node again: share its port.
        port->Detach(handle);
        // Moves just this handle. Others on the broken port are moved when they claim in turn.
        port = found->second.port;
        port->Attach(handle);
        it->second.port = port;
        return ERROR_SUCCESS;
    }
    ports_[node].opening = true;
    // Copied while the lock is held, since the connection may be closed during the open and its
    // iterator become invalid.
    const std::string printer = it->second.printer;
    lock.unlock();
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<PortDevice> opened = OpenNode(port->nodePath(), port->line(), printer, error);
    lock.lock();
    // The handle is looked up again, as its client may have disconnected meanwhile. The
    // placeholder is removed on each of these failures so that the node can be tried again.
    if (opened == nullptr || stopped_ || handles_.count(handle) == 0) {
        ports_.erase(node);
        return opened == nullptr ? error : ERROR_INVALID_HANDLE;
    }
    // Reviving the same object gives the device back to every handle still attached to it, with no
    // reopening of their own.
    port->Revive(std::move(opened));
    port->openedNode = node;
    ports_[node] = PortEntry{false, port};
    LogInfo("Opened %s again: the device is back", port->nodePath().c_str());
    RecordEventLocked(*port, "device back");
    return ERROR_SUCCESS;
}

// Called after the wait has failed, so the claim may have been released by now. The owner is then
// 0, which is no handle in the table, and nothing is logged.
void PortService::LogClaimHolder(pid_t client, const std::shared_ptr<PrinterPort>& port) {
    pid_t holder = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = handles_.find(port->owner());
        if (it != handles_.end()) {
            holder = it->second.owner;
        }
    }
    if (holder == 0) {
        return;
    }
    const portlock::Holder named{holder, portlock::ProgramName(holder), "claim"};
    LogWarning("portClaim of process %d timed out: the printer's port %s is in use by %s", client,
               port->nodePath().c_str(), portlock::DescribeHolder(named).c_str());
}

DWORD PortService::Claim(pid_t client, lm::WireHandle handle, LONG timeoutMs) {
    std::shared_ptr<ClaimRecording> recording;
    auto port = PortOf(client, handle, &recording);
    if (port == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    // A lost device is reopened here, at the start of a claim; reads and writes on a broken port
    // just fail.
    if (port->broken()) {
        if (const DWORD reopened = Reopen(handle, port); reopened != ERROR_SUCCESS) {
            return reopened;
        }
    }
    std::optional<std::chrono::nanoseconds> timeout;
    // A negative timeout leaves the optional empty, and the port then waits without limit.
    if (timeoutMs >= 0) {
        timeout = ScaledDuration(timeoutMs);
    }
    // Must run without mutex_: the holder's Release goes through PortOf, which takes it, and could
    // otherwise never end the wait.
    const DWORD result = port->Claim(handle, timeout);
    if (result == WAIT_TIMEOUT) {
        LogClaimHolder(client, port);
    }
    std::size_t dropped = 0;
    // The order matters: a claim that failed leaves the flag set, so the next successful one still
    // drains. Claiming again while already the owner finds the flag cleared and drops nothing.
    if (result == ERROR_SUCCESS && port->TakeEarlierClaim()) {
        // Answers that came late to an earlier claim would be taken for
        // answers to this one's requests.
        DWORD error = ERROR_SUCCESS;
        // If the device has gone in the meantime, the drain is skipped and the claim still counts
        // as successful.
        if (const auto device = port->DeviceFor(handle, error)) {
            dropped = device->Drain(kDrainLimit);
        }
        if (dropped > 0) {
            LogInfo(
                "portClaim of process %d on %s: dropped %zu bytes left in the line from an "
                "earlier claim",
                client, port->nodePath().c_str(), dropped);
        }
    }
    if (recording != nullptr) {
        recording->Event(result == ERROR_SUCCESS
                             ? "claim begins"
                             : "claim refused (error " + std::to_string(result) + ")");
        if (dropped > 0) {
            recording->Event("dropped " + std::to_string(dropped) +
                             " bytes left in the line from an earlier claim");
        }
    }
    return result;
}

DWORD PortService::Release(pid_t client, lm::WireHandle handle) {
    std::shared_ptr<ClaimRecording> recording;
    const auto port = PortOf(client, handle, &recording);
    if (port == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    // Releasing a claim one does not hold changes nothing and still succeeds, so the event is
    // written for the real owner alone.
    if (recording != nullptr && port->owner() == handle) {
        recording->Event("claim ends");
    }
    port->Release(handle);
    return ERROR_SUCCESS;
}

// The common path of Write, Read and most control codes. A port claimed by another handle gives
// ERROR_BUSY; with no claim, any connection may use the device. The operation runs without mutex_,
// and a result of ERROR_DEVICE_NOT_CONNECTED takes the port out of service for all its handles.
DWORD PortService::OnDevice(pid_t client, lm::WireHandle handle, const DeviceOperation& operation) {
    std::shared_ptr<ClaimRecording> recording;
    const auto port = PortOf(client, handle, &recording);
    if (port == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    DWORD result = ERROR_SUCCESS;
    const auto device = port->DeviceFor(handle, result);
    if (device == nullptr) {
        return result;
    }
    result = operation(device, recording.get());
    if (result == ERROR_DEVICE_NOT_CONNECTED) {
        Forget(port);
    }
    return result;
}

DWORD PortService::Write(pid_t client, lm::WireHandle handle, std::span<const BYTE> data,
                         std::size_t& written) {
    written = 0;
    return OnDevice(client, handle, [&](const auto& device, ClaimRecording* recording) {
        const DWORD result = device->Write(data, options_.writeStallTimeoutMs, written);
        // Recorded whatever the result: if 40 of 100 bytes went out before a timeout, those 40 are
        // noted.
        if (recording != nullptr) {
            recording->Wrote(data.first(std::min(written, data.size())));
        }
        return result;
    });
}

DWORD PortService::Read(pid_t client, lm::WireHandle handle, std::span<BYTE> buffer,
                        std::size_t& got) {
    got = 0;
    return OnDevice(client, handle, [&](const auto& device, ClaimRecording* recording) {
        const DWORD result = device->Read(buffer, options_.firstByteWaitMs, got);
        if (recording != nullptr) {
            recording->Read(buffer.first(std::min(got, buffer.size())),
                            result == ERROR_SUCCESS ? device : nullptr);
        }
        return result;
    });
}

// Answers from the tables alone. The caller relies on outLen having been set to 0 by IoCtl, which
// is what "no holder" and the error results leave in place.
DWORD PortService::TellClaimHolder(pid_t client, lm::WireHandle handle, std::span<BYTE> out,
                                   std::size_t& outLen) {
    pid_t holder = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end() || it->second.owner != client) {
            return ERROR_INVALID_HANDLE;
        }
        const lm::WireHandle holding = it->second.port->owner();
        // The caller's own claim counts as no other holder. An unclaimed port has owner 0, which
        // is never a handle, so that search finds nothing either.
        const auto other = holding != handle ? handles_.find(holding) : handles_.end();
        if (other != handles_.end()) {
            holder = other->second.owner;
        }
    }
    if (holder == 0) {
        return ERROR_SUCCESS;  // nobody else holds the claim: no bytes
    }
    const std::vector<BYTE> bytes = lm::EncodeClaimHolder({holder, portlock::ProgramName(holder)});
    if (bytes.size() > out.size()) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::copy(bytes.begin(), bytes.end(), out.begin());
    outLen = bytes.size();
    return ERROR_SUCCESS;
}

DWORD PortService::IoCtl(pid_t client, lm::WireHandle handle, DWORD code, std::u16string_view value,
                         std::span<const BYTE> input, std::span<BYTE> out, std::size_t& outLen) {
    outLen = 0;
    // Handled before OnDevice, which would refuse with ERROR_BUSY in the very case this question
    // is for: another connection holding the claim.
    if (code == static_cast<DWORD>(lm::kIoCtlClaimHolder)) {
        return TellClaimHolder(client, handle, out, outLen);
    }
    return OnDevice(client, handle, [&](const auto& device, ClaimRecording* recording) {
        const DWORD result = device->IoCtl(code, value, input, out, outLen);
        // The speed is noted after the device has accepted it, and only if the input holds a full
        // four-byte value.
        if (recording != nullptr && result == ERROR_SUCCESS && code == kIoCtlSerialSetBaudRate &&
            input.size() >= 4) {
            DWORD baud = 0;
            // The value is little-endian, so the highest byte goes in first: 80 25 00 00 becomes
            // 0x2580, which is 9600 baud.
            for (int i = 3; i >= 0; --i) {
                baud = (baud << 8) | input[static_cast<std::size_t>(i)];
            }
            recording->LineSpeed(baud);
        }
        return result;
    });
}

void PortService::Rundown(pid_t client) {
    std::lock_guard lock(mutex_);
    // Handles are collected first because CloseLocked erases from the table being walked.
    std::vector<lm::WireHandle> owned;
    for (const auto& [handle, connection] : handles_) {
        if (connection.owner == client) {
            owned.push_back(handle);
        }
    }
    for (const auto handle : owned) {
        CloseLocked(handle);
    }
    if (!owned.empty()) {
        LogInfo("Process %d has gone: closed its %zu port connection(s)", client, owned.size());
    }
}

void PortService::Stop() {
    std::lock_guard lock(mutex_);
    // An open in progress sees this once it has the lock again and drops its device instead of
    // entering it in the table.
    stopped_ = true;
    for (auto& [device, entry] : ports_) {
        // An entry still being opened has no port yet. For the others, Shutdown wakes the claims
        // that wait on them.
        if (entry.port) {
            entry.port->Shutdown();
        }
    }
    std::vector<lm::WireHandle> all;
    for (const auto& [handle, connection] : handles_) {
        all.push_back(handle);
    }
    for (const auto handle : all) {
        CloseLocked(handle);
    }
    // Removes the placeholders of opens still in progress, which closing the handles does not
    // reach.
    ports_.clear();
}

std::size_t PortService::HandleCount() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

}  // namespace qtl::monitor
