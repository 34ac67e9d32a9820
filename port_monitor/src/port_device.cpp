#include "port_device.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "qtl/time_scale.h"

namespace qtl::monitor {

namespace {

using Clock = std::chrono::steady_clock;

timespec ToTimespec(std::chrono::nanoseconds d) {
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
        const timespec ts = ToTimespec(deadline - Clock::now());
        const int rc = ::ppoll(&p, 1, &ts, nullptr);
        if (rc > 0) {
            return p.revents;
        }
        if (rc == 0) {
            return 0;
        }
        if (errno != EINTR) {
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

PortDevice::~PortDevice() {
    ::close(fd_);
}

DWORD PortDevice::Read(std::span<BYTE> buffer, double firstByteWaitMs, std::size_t& got) {
    got = 0;
    if (buffer.empty()) {
        return ERROR_SUCCESS;
    }
    std::lock_guard lock(readLock_);
    const auto deadline = Clock::now() + ScaledDuration(firstByteWaitMs);
    for (;;) {
        const short events = WaitFor(fd_, POLLIN, deadline);
        if (events == 0) {
            return ERROR_SUCCESS;
        }
        if ((events & POLLIN) == 0) {
            // Hang-up or error without data: the device has gone.
            return ERROR_DEVICE_NOT_CONNECTED;
        }
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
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
            if (Clock::now() >= deadline) {
                return ERROR_SUCCESS;
            }
            continue;
        }
        return DeviceErrorToResult(errno);
    }
}

DWORD PortDevice::Write(std::span<const BYTE> data, double stallTimeoutMs, std::size_t& written) {
    written = 0;
    std::lock_guard lock(writeLock_);
    const auto stall = ScaledDuration(stallTimeoutMs);
    auto deadline = Clock::now() + stall;
    while (written < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            deadline = Clock::now() + stall;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return DeviceErrorToResult(errno);
        }
        const short events = WaitFor(fd_, POLLOUT, deadline);
        if (events == 0) {
            return ERROR_TIMEOUT;
        }
        if ((events & POLLOUT) == 0) {
            return ERROR_DEVICE_NOT_CONNECTED;
        }
    }
    return ERROR_SUCCESS;
}

std::unique_ptr<PortDevice> OpenPortDevice(const std::string& path, DWORD& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
            case ENODEV:
            case ENXIO:
                error = ERROR_NOT_READY;
                break;
            case EACCES:
            case EPERM:
                error = ERROR_ACCESS_DENIED;
                break;
            case EBUSY:
                error = ERROR_BUSY;
                break;
            default:
                error = ERROR_GEN_FAILURE;
        }
        return nullptr;
    }
    if (::isatty(fd)) {
        return MakeSerialPortDevice(fd, path, error);
    }
    return MakeUsbPrinterPortDevice(fd, path);
}

}  // namespace qtl::monitor
