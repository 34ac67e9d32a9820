// Writing all bytes of a portWrite to a device node that is opened
// non-blocking. The loop never spins: a node that says it is writable and
// then refuses the bytes (EAGAIN, as USB printer-class nodes do while the
// printer is busy) is retried after a growing pause, and the whole write
// gives up once no byte could be written for the stall time-out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "qtl/device_errors.h"
#include "qtl/win_types.h"

namespace qtl::monitor {

using DeviceClock = std::chrono::steady_clock;

// The writing side of a device node; a seam so that tests can play a device.
class WritableNode {
  public:
    virtual ~WritableNode() = default;
    // As write(2): the number of bytes taken, or -1 with errno set.
    virtual ssize_t WriteSome(std::span<const BYTE> data) = 0;
    // As poll(2) for POLLOUT until `deadline`: the events seen, 0 when the
    // time ran out.
    virtual short WaitWritable(DeviceClock::time_point deadline) = 0;
};

// Writes all bytes. 0 when done; ERROR_TIMEOUT with the count written so far
// when no byte went out for `stall`; ERROR_DEVICE_NOT_CONNECTED when the
// device has gone; ERROR_GEN_FAILURE for any other failure.
DWORD WriteAllBytes(WritableNode& node, std::span<const BYTE> data, DeviceClock::duration stall,
                    std::size_t& written);

// A USB printer-class node: the same writing, and the printer's port status
// (LPGETSTATUS) to explain a write that stalled or failed.
class PrinterClassNode : public WritableNode {
  public:
    // The status byte of the printer's port, if the node can tell it.
    virtual std::optional<int> Status() = 0;
};

// The result that a printer port status explains, or `result` when the
// status says nothing is wrong: paper out ERROR_OUT_OF_PAPER, not selected
// (offline) ERROR_DEVICE_NOT_AVAILABLE, an error state ERROR_IO_DEVICE.
DWORD ResultOfPrinterStatus(int status, DWORD result);

// WriteAllBytes, then for a write that did not complete the printer's
// status decides the result.
DWORD WriteToPrinterClassNode(PrinterClassNode& node, std::span<const BYTE> data,
                              DeviceClock::duration stall, std::size_t& written);

}  // namespace qtl::monitor
