/*
 * Opens a printer's device node for exclusive use and moves bytes through it with bounded waits.
 * OpenPortDevice checks the node, takes the lock file, opens and flocks the descriptor, then
 * builds a serial or USB printer device that keeps the lock; failures are described in the
 * outcome. Read and Drain share one mutex and Write holds another, so a stalled write does not
 * hold up reading. Waits with a deadline go through WaitFor, which relies on the descriptor being
 * non-blocking for the read or write that follows.
 */
#include "port_device.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "qtl/format.h"
#include "qtl/time_scale.h"

namespace qtl::monitor {

namespace {

using Clock = DeviceClock;

timespec ToTimespec(std::chrono::nanoseconds d) {
    // ppoll rejects a negative time with EINVAL, so a deadline already past becomes a zero wait
    // that still reports what is ready now.
    if (d.count() < 0) {
        d = std::chrono::nanoseconds(0);
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
    return ts;
}

// Waits for `events` on the descriptor until `deadline`. Returns the events
// seen (0 when the time ran out).
short WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // Worked out anew on each turn, so a signal that interrupts the wait does not lengthen it.
        const timespec ts = ToTimespec(deadline - Clock::now());
        const int rc = ::ppoll(&p, 1, &ts, nullptr);
        if (rc > 0) {
            return p.revents;
        }
        if (rc == 0) {
            return 0;
        }
        if (errno != EINTR) {
            // A failed ppoll is reported as an event, not as 0, so that Read does not take it for
            // a timeout.
            return POLLERR;
        }
    }
}

bool DeviceGone(int error) {
    return error == EIO || error == ENODEV || error == ENXIO;
}

}  // namespace

DWORD DeviceErrorToResult(int error) {
    return DeviceGone(error) ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE;
}

PortDevice::~PortDevice() = default;

// Waits without a time limit and takes no lock, so Read and Drain can run meanwhile. A hang-up or
// error on the device also gives true, and the device wins when both descriptors are ready. False
// means that only the wake descriptor fired or that poll failed.
bool PortDevice::WaitUntilReadable(int wakeFd) const {
    pollfd fds[2] = {{fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 && fds[0].revents != 0;
    }
}

// The wait covers only the first byte: one successful read ends the call with whatever had
// arrived, even if the buffer is not full. Running out of time is a success with got at 0, so
// callers must look at got as well as the result.
DWORD PortDevice::Read(std::span<BYTE> buffer, double firstByteWaitMs, std::size_t& got) {
    got = 0;
    if (buffer.empty()) {
        return ERROR_SUCCESS;
    }
    std::lock_guard lock(readLock_);
    const auto deadline = Clock::now() + ScaledDuration(firstByteWaitMs);
    for (;;) {
        const short events = WaitFor(fd(), POLLIN, deadline);
        if (events == 0) {
            return ERROR_SUCCESS;
        }
        // POLLIN is tested instead of POLLHUP because both can be set together; bytes left before
        // a hang-up are still delivered.
        if ((events & POLLIN) == 0) {
            // Hang-up or error without data: the device has gone.
            return ERROR_DEVICE_NOT_CONNECTED;
        }
        const ssize_t n = ::read(fd(), buffer.data(), buffer.size());
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return ERROR_SUCCESS;
        }
        if (n == 0) {
            if (ZeroReadIsHangUp()) {
                return ERROR_DEVICE_NOT_CONNECTED;
            }
            return ERROR_SUCCESS;
        }
        if (errno == EAGAIN || errno == EINTR) {
            // A zero wait still reports a readable descriptor, so without this check one that
            // keeps polling readable but yields EAGAIN would loop past the deadline.
            if (Clock::now() >= deadline) {
                return ERROR_SUCCESS;
            }
            continue;
        }
        return DeviceErrorToResult(errno);
    }
}

// Discards only input that is already waiting, and stops at the limit so that a device that never
// falls silent cannot hold the read lock for good. With a limit of 600 and plenty of input, the
// reads ask for 512 and then 88 bytes.
std::size_t PortDevice::Drain(std::size_t limit) {
    std::lock_guard lock(readLock_);
    std::array<BYTE, 512> scrap{};
    std::size_t dropped = 0;
    while (dropped < limit) {
        pollfd ready{fd(), POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) {
            break;
        }
        const ssize_t n = ::read(fd(), scrap.data(), std::min(scrap.size(), limit - dropped));
        if (n <= 0) {
            break;
        }
        dropped += static_cast<std::size_t>(n);
    }
    return dropped;
}

DWORD PortDevice::Write(std::span<const BYTE> data, double stallTimeoutMs, std::size_t& written) {
    written = 0;
    // Held until the whole buffer is done or has failed, so the bytes of two writers never mix.
    std::lock_guard lock(writeLock_);
    return WriteBytes(data, ScaledDuration(stallTimeoutMs), written);
}

DWORD PortDevice::WriteBytes(std::span<const BYTE> data, DeviceClock::duration stall,
                             std::size_t& written) {
    FdNode node(fd());
    return WriteAllBytes(node, data, stall, written);
}

ssize_t FdNode::WriteSome(std::span<const BYTE> data) {
    return ::write(fd_, data.data(), data.size());
}

short FdNode::WaitWritable(DeviceClock::time_point deadline) {
    return WaitFor(fd_, POLLOUT, deadline);
}

// An empty result means the node did not answer the status request, which is kept apart from a
// status of 0.
std::optional<int> FdNode::Status() {
    int status = 0;
    if (::ioctl(fd_, LPGETSTATUS, &status) != 0) {
        return std::nullopt;
    }
    return status;
}

namespace {

// Differs from DeviceErrorToResult on purpose of timing: ENXIO while opening gives
// ERROR_NOT_READY, but on an open device it gives ERROR_DEVICE_NOT_CONNECTED.
DWORD OpenErrorToResult(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
            return ERROR_NOT_READY;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_GEN_FAILURE;
    }
}

const char* KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "not a device";
}

// Refuses anything but a character device (after following links): a
// regular file or a folder named as Device must never be read as the
// printer's answers or appended to.
bool IsCharacterDevice(const struct stat& info, const std::string& path,
                       DeviceOpenOutcome& outcome) {
    if (S_ISCHR(info.st_mode)) {
        return true;
    }
    outcome.error = ERROR_BAD_DEVICE;
    outcome.detail = Format(
        "%s is %s, not a device node: set the printer's Device value to its "
        "serial line or printer node",
        path.c_str(), KindOf(info.st_mode));
    return false;
}

// The text in how is used only when no holder could be identified; otherwise the holder's own
// description of its lock is shown.
void SetHeldBy(const std::string& path, const char* how, DeviceOpenOutcome& outcome,
               std::optional<portlock::Holder> holder) {
    outcome.error = ERROR_SHARING_VIOLATION;
    outcome.holder = std::move(holder);
    outcome.detail =
        outcome.holder
            ? Format("%s is in use by %s (%s)", path.c_str(),
                     portlock::DescribeHolder(*outcome.holder).c_str(), outcome.holder->how.c_str())
            : Format("%s is in use by another program (%s)", path.c_str(), how);
}

}  // namespace

std::unique_ptr<PortDevice> OpenPortDevice(const std::string& path, const LineSettings& line,
                                           DeviceOpenOutcome& outcome) {
    outcome = DeviceOpenOutcome{};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        outcome.error = OpenErrorToResult(errno);
        outcome.detail = Format("%s: %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // No right to use it comes first: that is what the technician can fix
    // (the node's group), whatever the node is.
    if (::access(path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
        outcome.error = ERROR_ACCESS_DENIED;
        outcome.detail = Format("%s: %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    if (!IsCharacterDevice(info, path, outcome)) {
        return nullptr;
    }
    // The lock file first, as terminal programs do: opening a serial line
    // already changes its modem lines.
    portlock::UucpLock uucpLock;
    portlock::UucpLockResult locked = portlock::AcquireUucpLock(path, uucpLock);
    // A note is passed on even when the lock was obtained, so notes can accompany a successful
    // open.
    if (!locked.note.empty()) {
        outcome.notes.push_back(locked.note);
    }
    if (locked.result != ERROR_SUCCESS) {
        SetHeldBy(path, "lock file", outcome, std::move(locked.holder));
        return nullptr;
    }
    // O_NONBLOCK keeps the open of a serial line from waiting for carrier, and O_NOCTTY keeps the
    // line from becoming the process's controlling terminal.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        if (error == EBUSY) {
            SetHeldBy(path, "exclusive open", outcome, portlock::FindHolder(path));
        } else {
            outcome.error = OpenErrorToResult(error);
            outcome.detail = Format("%s: %s", path.c_str(), std::strerror(error));
        }
        return nullptr;
    }
    // The node may have been replaced between the check and the open.
    if (::fstat(fd.get(), &info) != 0 || !IsCharacterDevice(info, path, outcome)) {
        return nullptr;
    }
    // Only EWOULDBLOCK means that someone else holds the node; another flock failure does not stop
    // the open.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        fd.reset();  // before the holders are looked for, so as not to find ourselves
        SetHeldBy(path, "flock", outcome, portlock::FindHolder(path));
        return nullptr;
    }
    // The kind of device follows from the opened descriptor, not from its path: a terminal is a
    // serial line, and any other character device is treated as a USB printer.
    const bool terminal = ::isatty(fd.get()) != 0;
    std::unique_ptr<PortDevice> device =
        terminal ? MakeSerialPortDevice(std::move(fd), path, line, outcome)
                 : MakeUsbPrinterPortDevice(std::move(fd), path);
    if (device != nullptr) {
        // The lock object is local until now and would end with this call, so the device takes it
        // over.
        device->KeepLock(std::move(uucpLock));
    }
    return device;
}

}  // namespace qtl::monitor
