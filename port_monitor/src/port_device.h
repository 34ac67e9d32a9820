// A printer's port as the monitor drives it: an open device node with the
// three operations of the interface. Reads happen only when a client asks,
// so that bytes nobody has read stay queued in the device (the printer's
// answers survive a client closing and reopening the port).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "qtl/win_types.h"

namespace qtl::monitor {

// Windows device control code understood by serial ports.
inline constexpr DWORD kIoCtlSerialSetBaudRate = 0x001B0004;

class PortDevice {
  public:
    explicit PortDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    virtual ~PortDevice();
    PortDevice(const PortDevice&) = delete;
    PortDevice& operator=(const PortDevice&) = delete;

    const std::string& path() const { return path_; }

    // Waits at most `firstByteWaitMs` (system ms) for a byte, then takes what
    // is there, at most buffer.size(). 0 with `got` 0 when nothing came;
    // ERROR_DEVICE_NOT_CONNECTED when the device has gone.
    DWORD Read(std::span<BYTE> buffer, double firstByteWaitMs, std::size_t& got);

    // Writes all bytes. When no byte could be written for `stallTimeoutMs`
    // (system ms) the result is ERROR_TIMEOUT with the bytes written so far;
    // ERROR_DEVICE_NOT_CONNECTED when the device has gone.
    DWORD Write(std::span<const BYTE> data, double stallTimeoutMs, std::size_t& written);

    // Applies a Windows device control code. `outLen` receives the number of
    // output bytes (at most out.size()).
    virtual DWORD IoCtl(DWORD code, std::u16string_view value, std::span<const BYTE> input,
                        std::span<BYTE> out, std::size_t& outLen) = 0;

  protected:
    int fd() const { return fd_; }
    // A read of 0 bytes after the device said it is readable: a hang-up on a
    // terminal, nothing on some other devices.
    virtual bool ZeroReadIsHangUp() const = 0;

  private:
    const int fd_;
    const std::string path_;
    std::mutex readLock_;   // one read at a time
    std::mutex writeLock_;  // one write at a time, so writes never interleave
};

// Opens the device node for a port: a terminal (serial line, USB-serial
// adapter, pseudo-terminal) gets the serial backend in raw mode, anything
// else (a USB printer-class node) the plain backend. Returns null with
// `error`: 21 while the node is absent, 5 without access, 170 when busy,
// else 31.
std::unique_ptr<PortDevice> OpenPortDevice(const std::string& path, DWORD& error);

// The backends, each in its own file.
std::unique_ptr<PortDevice> MakeSerialPortDevice(int fd, const std::string& path, DWORD& error);
std::unique_ptr<PortDevice> MakeUsbPrinterPortDevice(int fd, const std::string& path);

// The result of an errno from reading or writing the device.
DWORD DeviceErrorToResult(int error);

}  // namespace qtl::monitor
