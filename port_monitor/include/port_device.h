// A printer's port as the monitor drives it: an open device node with the
// three operations of the interface. Reads happen only when a client asks,
// so that bytes nobody has read stay queued in the device (the printer's
// answers survive a client closing and reopening the port).
//
// While the monitor has a node open it holds it exclusively: a UUCP lock
// file, an flock on the node and, on terminals, TIOCEXCL. Closing the device
// gives all of them back.
#pragma once

#include <termios.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_write.h"
#include "qtl/line_settings.h"
#include "qtl/port_lock.h"
#include "qtl/unique_fd.h"
#include "qtl/win_types.h"

namespace qtl::monitor {

// Windows device control code understood by serial ports.
inline constexpr DWORD kIoCtlSerialSetBaudRate = 0x001B0004;

class PortDevice {
  public:
    explicit PortDevice(UniqueFd fd, std::string path)
        : path_(std::move(path)), fd_(std::move(fd)) {}
    virtual ~PortDevice();
    PortDevice(const PortDevice&) = delete;
    PortDevice& operator=(const PortDevice&) = delete;

    const std::string& path() const { return path_; }

    // Waits at most `firstByteWaitMs` (system ms) for a byte, then takes what
    // is there, at most buffer.size(). 0 with `got` 0 when nothing came;
    // ERROR_DEVICE_NOT_CONNECTED when the device has gone.
    DWORD Read(std::span<BYTE> buffer, double firstByteWaitMs, std::size_t& got);

    // Reads and discards what the device holds now, without waiting, at
    // most `limit` bytes (a printer that never stops talking cannot keep
    // the claim from beginning). Returns the number of bytes dropped.
    std::size_t Drain(std::size_t limit);

    // Waits until the device has bytes to read (or hangs up) or `wakeFd`
    // becomes readable, without reading anything; true when the device is
    // ready.
    bool WaitUntilReadable(int wakeFd) const;

    // Writes all bytes. When no byte could be written for `stallTimeoutMs`
    // (system ms) the result is ERROR_TIMEOUT with the bytes written so far;
    // ERROR_DEVICE_NOT_CONNECTED when the device has gone; a printer that
    // reports its state may give a result of its own (out of paper, ...).
    DWORD Write(std::span<const BYTE> data, double stallTimeoutMs, std::size_t& written);

    // Applies a Windows device control code. `outLen` receives the number of
    // output bytes (at most out.size()).
    virtual DWORD IoCtl(DWORD code, std::u16string_view value, std::span<const BYTE> input,
                        std::span<BYTE> out, std::size_t& outLen) = 0;

    // No connection holds a claim on the port any more: a line returns to
    // its configured settings (a speed a client set lasts only while it
    // holds the claim).
    virtual void ClaimsEnded() {}

    // The UUCP lock file taken for the node, given back with the device.
    void KeepLock(portlock::UucpLock lock) { lock_ = std::move(lock); }

  protected:
    int fd() const { return fd_.get(); }
    // A read of 0 bytes after the device said it is readable: a hang-up on a
    // terminal, nothing on some other devices.
    virtual bool ZeroReadIsHangUp() const = 0;
    // Writes all bytes (called under the write lock).
    virtual DWORD WriteBytes(std::span<const BYTE> data, DeviceClock::duration stall,
                             std::size_t& written);

  private:
    const std::string path_;
    portlock::UucpLock lock_;  // declared before fd_: released after the node is closed
    const UniqueFd fd_;
    std::mutex readLock_;   // one read at a time
    std::mutex writeLock_;  // one write at a time, so writes never interleave
};

// What opening a node came to, for the result and the monitor's log.
struct DeviceOpenOutcome {
    // 0, or: 21 while the node is absent, 5 without access, 1200 for a path
    // that is no character device, 32 when another program holds the node,
    // else 31.
    DWORD error = ERROR_SUCCESS;
    // The program holding the node, where it can be found (with 32).
    std::optional<portlock::Holder> holder;
    // Why it failed, for the log.
    std::string detail;
    // Things the log should say although the open went on (a stale lock file
    // removed, a configured setting the line does not take).
    std::vector<std::string> notes;
};

// Opens the device node for a port: a terminal (serial line, USB-serial
// adapter, pseudo-terminal) gets the serial backend, set up from `line`;
// any other character device (a USB printer-class node) the plain backend.
std::unique_ptr<PortDevice> OpenPortDevice(const std::string& path, const LineSettings& line,
                                           DeviceOpenOutcome& outcome);

// The backends, each in its own file.
std::unique_ptr<PortDevice> MakeSerialPortDevice(UniqueFd fd, const std::string& path,
                                                 const LineSettings& line,
                                                 DeviceOpenOutcome& outcome);
std::unique_ptr<PortDevice> MakeUsbPrinterPortDevice(UniqueFd fd, const std::string& path);

// The termios of a line with `line`'s speed, framing and flow control: raw
// bytes both ways, a read returning as soon as one byte is there. False for
// a speed termios does not know.
bool MakeLineTermios(const LineSettings& line, termios& tio);

// The result of an errno from reading or writing the device.
DWORD DeviceErrorToResult(int error);

// A WritableNode over a descriptor.
class FdNode : public PrinterClassNode {
  public:
    explicit FdNode(int fd) : fd_(fd) {}
    ssize_t WriteSome(std::span<const BYTE> data) override;
    short WaitWritable(DeviceClock::time_point deadline) override;
    std::optional<int> Status() override;

  private:
    int fd_;
};

}  // namespace qtl::monitor
