// Closing: release when claimed, disconnect the port, free the record, and
// release the monitor binding when the last handle has gone.
#include "handle_list.h"
#include "lm_client.h"
#include "prt_operations.h"
#include "read_thread.h"
#include "state_checks.h"
#include "trace.h"

namespace norvik {

DWORD ClosePrinterHandle(PRT** pHandle) {
    static constexpr const char* kLabel = "PrtClose";
    PRT* prt = pHandle != nullptr ? *pHandle : nullptr;
    DWORD result = CheckPrtOpened(prt, kLabel);
    if (result != 0) {
        return result;
    }
    if (!IsBound()) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "RPC is not binded");
        return RPC_S_INVALID_BINDING;
    }
    bool claimed;
    {
        std::lock_guard lock(prt->hStateLock);
        claimed = (prt->dwFlags & kFlagClaimed) != 0;
    }
    if (claimed) {
        result = ReleasePrinter(prt);
        if (result != 0) {
            return result;
        }
    }

    const RpcOutcome outcome = portDisconnect(&prt->hPort);
    result = outcome.code;
    if (outcome.raised) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "portDisconnect failed (0x%x, %ld)", result,
                     static_cast<long>(result));
    }
    // The record is freed only once no read thread can touch it any more.
    JoinReadThread(prt);
    {
        std::lock_guard lock(prt->hStateLock);
        prt->dwFlags &= ~kFlagOpened;
    }
    NORVIK_TRACE(4, kTracePlain, kLabel, "Free struct PRT (address 0x%x)", AddressText(prt));
    {
        std::lock_guard lock(HandleListLock());
        if (UnlinkHandleLocked(prt)) {
            ReleaseBinding();
        }
    }
    delete prt;
    *pHandle = nullptr;
    NORVIK_TRACE(2, kTracePlain, kLabel, "End (Return value: 0x%x, %ld)", result,
                 static_cast<long>(result));
    return result;
}

}  // namespace norvik
