// Closing: release when claimed, disconnect the port, free the record, and
// release the monitor binding when the last handle has gone.
#include "api/handle_list.h"
#include "api/prt_operations.h"
#include "api/state_checks.h"
#include "monitor_client/lm_client.h"
#include "prt_api.h"
#include "reader/read_thread.h"
#include "trace.h"

namespace norvik {

namespace {

constexpr const char* kLabel = "PrtClose";

// Failures that say the monitor no longer has this port connection: nothing
// listens, the connection was lost, or the monitor does not know the handle
// (it was restarted, or ran the connection down). Keeping such a handle open
// would keep it for ever, so the close goes on and reports the failure once.
bool ConnectionGone(DWORD result) {
    return result == RPC_S_SERVER_UNAVAILABLE || result == RPC_S_CALL_FAILED ||
           result == ERROR_INVALID_HANDLE;
}

}  // namespace

DWORD ClosePrinterHandle(PRT** pHandle) {
    PRT* prt = pHandle != nullptr ? *pHandle : nullptr;
    HandleUse use(prt);
    DWORD result = CheckPrtOpened(use, kLabel);
    if (result != 0) {
        return result;
    }
    if (!IsBound()) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "RPC is not binded");
        return RPC_S_INVALID_BINDING;
    }
    // From here no other call enters the record; one that waits in PrtRead
    // returns at once, and the record is touched only when all have left.
    if (!use.BeginClose()) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "Call PrtOpen() first");
        return PRT_NOT_OPENED;
    }
    use.WaitForOthersToLeave();

    bool claimed;
    {
        std::lock_guard lock(prt->hStateLock);
        claimed = (prt->dwFlags & kFlagClaimed) != 0;
    }
    DWORD releaseFailure = 0;
    if (claimed) {
        releaseFailure = ReleaseEntered(use);
        if (releaseFailure != 0 && !ConnectionGone(releaseFailure)) {
            use.CancelClose();
            return releaseFailure;
        }
    }

    const RpcOutcome outcome = portDisconnect(&prt->hPort);
    result = outcome.code;
    if (outcome.raised) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "portDisconnect failed (0x%x, %u)", result, result);
    }
    if (releaseFailure != 0) {
        result = releaseFailure;
    }
    // The record is freed only once no read thread can touch it any more.
    JoinReadThread(prt);
    {
        std::lock_guard lock(prt->hStateLock);
        prt->dwFlags &= ~kFlagOpened;
    }
    NORVIK_TRACE(4, kTracePlain, kLabel, "Free struct PRT (address 0x%x)", AddressText(prt));
    use.LeaveAndUnlink();
    delete prt;
    *pHandle = nullptr;
    NORVIK_TRACE(2, kTracePlain, kLabel, "End (Return value: 0x%x, %u)", result, result);
    return result;
}

}  // namespace norvik
