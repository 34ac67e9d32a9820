// Writing: all bytes in one port write; a failure other than a time-out or
// out of paper is checked against the printer's state at the spooler.
#include <algorithm>
#include <cstring>

#include "api/prt_operations.h"
#include "api/state_checks.h"
#include "monitor_client/lm_client.h"
#include "printer_status.h"
#include "prt_api.h"
#include "trace.h"

namespace norvik {

// The claim check, the broken-read check and the argument check come first, and a return from any
// of them leaves *bytesWritten untouched.
DWORD WriteToPort(PRT* prt, const char* data, LONG bytesToWrite, DWORD* bytesWritten) {
    static constexpr const char* kLabel = "PrtWrite";
    const HandleUse use(prt);
    DWORD result = CheckPrtClaimed(use, kLabel);
    if (result != 0) {
        return result;
    }
    {
        // The lock covers just this look at dwReadThreadResult and is dropped before the port
        // write, so a slow write does not hold up other users of hStateLock.
        std::lock_guard lock(prt->hStateLock);
        if (prt->dwReadThreadResult == PRT_COMMUNICATION_BROKEN) {
            return PRT_COMMUNICATION_BROKEN;
        }
    }
    if (data == nullptr || bytesToWrite <= 0) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "Nothing to write (NULL ptr or %d <= 0)",
                     bytesToWrite);
        return ERROR_BAD_LENGTH;
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    // The caller's bytes need not be terminated: trace a terminated copy.
    char contents[65];
    // At most 64 bytes are copied, which leaves room for the zero: a write of 100 bytes puts it at
    // index 64, one of 10 bytes at index 10.
    const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(bytesToWrite), 64);
    std::memcpy(contents, data, shown);
    contents[shown] = '\0';
    NORVIK_TRACE(4, kTracePlain, kLabel, "Length %d, contents %.64s", bytesToWrite, contents);
    NORVIK_TRACE_HEX(5, kTraceHex, kLabel, data, static_cast<std::size_t>(bytesToWrite));

    LONG written = 0;
    const RpcOutcome outcome =
        portWrite(prt->hPort, reinterpret_cast<const BYTE*>(data), bytesToWrite,
                  bytesWritten != nullptr ? &written : nullptr);
    result = outcome.code;
    if (outcome.raised) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "portWrite failed (0x%x, %u)", result, result);
    }
    // Set on failure too: portWrite sends a long write in several messages and keeps the running
    // total, so bytes that went out before the failing message are still reported.
    if (bytesWritten != nullptr) {
        *bytesWritten = static_cast<DWORD>(std::clamp<LONG>(written, 0, bytesToWrite));
    }
    // A nonzero state replaces the port's code, while 0 keeps it: 1726 with state 0 is returned as
    // 1726.
    if (result != 0 && result != ERROR_TIMEOUT && result != ERROR_OUT_OF_PAPER) {
        const DWORD state = PrinterOnline(prt);
        if (state != 0) {
            result = state;
        }
    }
    NORVIK_TRACE(2, kTracePlain, kLabel,
                 "End (Bytes to write: %d, bytes written: %u,return value: 0x%x, %u)", bytesToWrite,
                 bytesWritten != nullptr ? *bytesWritten : 0u, result, result);
    return result;
}

}  // namespace norvik
