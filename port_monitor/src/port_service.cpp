#include "port_service.h"

#include <vector>

#include "monitor_log.h"
#include "qtl/devices/node_access.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"

namespace qtl::monitor {

PortService::PortService(ServiceOptions options)
    : options_(std::move(options)), random_(std::random_device{}()) {}

PortService::~PortService() {
    Stop();
}

lm::WireHandle PortService::NewHandleLocked() {
    for (;;) {
        const lm::WireHandle handle = random_();
        if (handle != 0 && handles_.count(handle) == 0) {
            return handle;
        }
    }
}

DWORD PortService::Connect(pid_t client, std::u16string_view printerName, lm::WireHandle& handle) {
    handle = 0;
    const auto printer =
        options_.lookup ? options_.lookup(printerName) : std::optional<spooler::PrinterRecord>{};
    const std::string name = Utf16ToUtf8(printerName);
    if (!printer) {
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

    std::unique_lock lock(mutex_);
    if (stopped_) {
        return ERROR_NOT_READY;
    }
    auto found = ports_.find(device);
    if (found != ports_.end() && found->second.opening) {
        return ERROR_NOT_READY;
    }
    std::shared_ptr<PrinterPort> port;
    if (found != ports_.end()) {
        port = found->second.port;
    } else {
        // Open outside the lock; others asking for this port meanwhile get 21.
        ports_[device].opening = true;
        lock.unlock();
        DWORD error = ERROR_SUCCESS;
        std::shared_ptr<PortDevice> opened = OpenPortDevice(device, error);
        // Names the node's group and the command that fixes it (looked up
        // before the lock is taken again: the group database may be remote).
        const std::string advice = opened == nullptr && error == ERROR_ACCESS_DENIED
                                       ? devices::AccessDeniedAdvice(device)
                                       : std::string();
        lock.lock();
        if (opened == nullptr || stopped_) {
            ports_.erase(device);
            if (!advice.empty()) {
                LogError("Cannot open %s for printer \"%s\": %s", device.c_str(), name.c_str(),
                         advice.c_str());
            } else if (opened == nullptr && error != ERROR_NOT_READY) {
                LogError("Cannot open %s for printer \"%s\" (error %u)", device.c_str(),
                         name.c_str(), static_cast<unsigned>(error));
            }
            return opened == nullptr ? error : ERROR_NOT_READY;
        }
        port = std::make_shared<PrinterPort>(std::move(opened));
        ports_[device] = PortEntry{false, port};
        LogInfo("Opened %s for printer \"%s\"", device.c_str(), name.c_str());
    }
    handle = NewHandleLocked();
    port->Attach(handle);
    handles_[handle] = Connection{client, device, port};
    return ERROR_SUCCESS;
}

void PortService::CloseLocked(lm::WireHandle handle) {
    const auto it = handles_.find(handle);
    if (it == handles_.end()) {
        return;
    }
    const Connection connection = it->second;
    handles_.erase(it);
    if (connection.port->Detach(handle) == 0) {
        const auto entry = ports_.find(connection.device);
        if (entry != ports_.end() && entry->second.port == connection.port) {
            ports_.erase(entry);
            LogInfo("Closed %s", connection.device.c_str());
        }
    }
}

DWORD PortService::Disconnect(pid_t client, lm::WireHandle& handle) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.owner != client) {
        return ERROR_INVALID_HANDLE;
    }
    CloseLocked(handle);
    handle = 0;
    return ERROR_SUCCESS;
}

std::shared_ptr<PrinterPort> PortService::PortOf(pid_t client, lm::WireHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.owner != client) {
        return nullptr;
    }
    return it->second.port;
}

void PortService::Forget(const std::shared_ptr<PrinterPort>& port) {
    port->MarkBroken();
    std::lock_guard lock(mutex_);
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if (it->second.port == port) {
            LogError("The device %s has gone; its port is closed", it->first.c_str());
            ports_.erase(it);
            break;
        }
    }
}

DWORD PortService::Claim(pid_t client, lm::WireHandle handle, LONG timeoutMs) {
    const auto port = PortOf(client, handle);
    if (port == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::optional<std::chrono::nanoseconds> timeout;
    if (timeoutMs >= 0) {
        timeout = ScaledDuration(timeoutMs);
    }
    return port->Claim(handle, timeout);
}

DWORD PortService::Release(pid_t client, lm::WireHandle handle) {
    const auto port = PortOf(client, handle);
    if (port == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    port->Release(handle);
    return ERROR_SUCCESS;
}

DWORD PortService::OnDevice(pid_t client, lm::WireHandle handle,
                            const std::function<DWORD(PortDevice&)>& operation) {
    const auto port = PortOf(client, handle);
    if (port == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    DWORD result = ERROR_SUCCESS;
    const auto device = port->DeviceFor(handle, result);
    if (device == nullptr) {
        return result;
    }
    result = operation(*device);
    if (result == ERROR_DEVICE_NOT_CONNECTED) {
        Forget(port);
    }
    return result;
}

DWORD PortService::Write(pid_t client, lm::WireHandle handle, std::span<const BYTE> data,
                         std::size_t& written) {
    written = 0;
    return OnDevice(client, handle, [&](PortDevice& device) {
        return device.Write(data, options_.writeStallTimeoutMs, written);
    });
}

DWORD PortService::Read(pid_t client, lm::WireHandle handle, std::span<BYTE> buffer,
                        std::size_t& got) {
    got = 0;
    return OnDevice(client, handle, [&](PortDevice& device) {
        return device.Read(buffer, options_.firstByteWaitMs, got);
    });
}

DWORD PortService::IoCtl(pid_t client, lm::WireHandle handle, DWORD code, std::u16string_view value,
                         std::span<const BYTE> input, std::span<BYTE> out, std::size_t& outLen) {
    outLen = 0;
    return OnDevice(client, handle, [&](PortDevice& device) {
        return device.IoCtl(code, value, input, out, outLen);
    });
}

void PortService::Rundown(pid_t client) {
    std::lock_guard lock(mutex_);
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
    stopped_ = true;
    for (auto& [device, entry] : ports_) {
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
    ports_.clear();
}

std::size_t PortService::HandleCount() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

}  // namespace qtl::monitor
