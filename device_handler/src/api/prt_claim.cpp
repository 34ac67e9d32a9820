// Claiming: the printer status check, the port claim at the monitor, the
// replay file and the read thread.
#include <system_error>

#include "api/prt_operations.h"
#include "api/state_checks.h"
#include "monitor_client/lm_client.h"
#include "printer_status.h"
#include "prt_api.h"
#include "qtl/kernel.h"
#include "reader/read_thread.h"
#include "reader/replay_file.h"
#include "trace.h"

namespace norvik {

DWORD ClaimPrinter(PRT* prt, DWORD claimTimeout) {
    static constexpr const char* kLabel = "PrtClaim";
    const HandleUse use(prt);
    DWORD result = CheckPrtOpened(use, kLabel);
    if (result != 0) {
        return result;
    }
    {
        std::lock_guard lock(prt->hStateLock);
        if ((prt->dwFlags & kFlagClaimed) != 0) {
            NORVIK_TRACE(1, kTracePlain, kLabel, "PrtClaim() already executed");
            return ERROR_BUSY;
        }
    }
    result = PrinterOnline(prt);
    if (result != 0) {
        return result;
    }
    {
        std::lock_guard lock(prt->hStateLock);
        prt->dwReadThreadResult = 0;
    }

    const RpcOutcome outcome = portClaim(prt->hPort, static_cast<LONG>(claimTimeout));
    result = outcome.code;
    if (outcome.raised) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "portClaim failed (0x%x, %u)", result, result);
    }
    OpenReplayFileFromSettings();

    if (result == 0) {
        // A thread of an earlier claim that was slow to stop is finished
        // first, so that only one read thread ever works on the record.
        JoinReadThread(prt);
        {
            std::lock_guard lock(prt->hStateLock);
            prt->dwFlags &= ~kFlagStopRequest;
        }
        try {
            const DWORD threadId = StartReadThread(prt);
            NORVIK_TRACE(2, kTracePlain, kLabel,
                         "Create read thread successful (Handle 0x%x, thread id %u", threadId,
                         threadId);
            std::lock_guard lock(prt->hStateLock);
            prt->dwFlags |= kFlagClaimed;
        } catch (const std::system_error& error) {
            result = error.code().value() != 0 ? static_cast<DWORD>(error.code().value())
                                               : ERROR_NOT_ENOUGH_MEMORY;
            SetLastError(result);
            NORVIK_TRACE(1, kTraceSystemError, kLabel, "Create read thread failed");
        }
    }
    NORVIK_TRACE(2, kTracePlain, kLabel, "End (Printer name: %s, return value: 0x%x, %u)",
                 Utf8ForTrace(prt->wszPrinterName, 64).c_str(), result, result);
    return result;
}

}  // namespace norvik
