#include "device_write.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "qtl/time_scale.h"

namespace qtl::monitor {

namespace {

// Pauses between attempts at a node that polls writable but takes nothing:
// from the first to the longest, doubling (system ms, scaled).
constexpr double kFirstPauseMs = 1;
constexpr double kLongestPauseMs = 50;

// Printer port status bits (as the parallel port and the USB printer class
// report them).
constexpr int kPaperOut = 0x20;  // active high
constexpr int kSelected = 0x10;  // active high: the printer is online
constexpr int kNotError = 0x08;  // active low: clear means an error

bool DeviceGone(int error) {
    return error == EIO || error == ENODEV || error == ENXIO;
}

}  // namespace

DWORD WriteAllBytes(WritableNode& node, std::span<const BYTE> data, DeviceClock::duration stall,
                    std::size_t& written) {
    written = 0;
    const auto firstPause = ScaledDuration(kFirstPauseMs);
    const auto longestPause = ScaledDuration(kLongestPauseMs);
    auto pause = firstPause;
    auto deadline = DeviceClock::now() + stall;
    while (written < data.size()) {
        const ssize_t n = node.WriteSome(data.subspan(written));
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            deadline = DeviceClock::now() + stall;
            pause = firstPause;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return DeviceGone(errno) ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE;
        }
        if (DeviceClock::now() >= deadline) {
            return ERROR_TIMEOUT;
        }
        const short events = node.WaitWritable(deadline);
        if (events == 0) {
            return ERROR_TIMEOUT;
        }
        if ((events & POLLOUT) == 0) {
            return ERROR_DEVICE_NOT_CONNECTED;
        }
        // Writable, yet the last attempt took nothing: wait a little before
        // the next one instead of asking again at once.
        const auto left = deadline - DeviceClock::now();
        std::this_thread::sleep_for(std::min<DeviceClock::duration>(pause, left));
        pause = std::min<DeviceClock::duration>(pause * 2, longestPause);
    }
    return ERROR_SUCCESS;
}

DWORD ResultOfPrinterStatus(int status, DWORD result) {
    if ((status & kPaperOut) != 0) {
        return ERROR_OUT_OF_PAPER;
    }
    if ((status & kSelected) == 0) {
        return ERROR_DEVICE_NOT_AVAILABLE;
    }
    if ((status & kNotError) == 0) {
        return ERROR_IO_DEVICE;
    }
    return result;
}

DWORD WriteToPrinterClassNode(PrinterClassNode& node, std::span<const BYTE> data,
                              DeviceClock::duration stall, std::size_t& written) {
    const DWORD result = WriteAllBytes(node, data, stall, written);
    if (result == ERROR_SUCCESS || result == ERROR_DEVICE_NOT_CONNECTED) {
        return result;
    }
    const std::optional<int> status = node.Status();
    return status ? ResultOfPrinterStatus(*status, result) : result;
}

}  // namespace qtl::monitor
