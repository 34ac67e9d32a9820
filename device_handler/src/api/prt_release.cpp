// Releasing: stop the read thread, release the port, empty the read queue.
#include "api/prt_operations.h"
#include "api/state_checks.h"
#include "monitor_client/lm_client.h"
#include "reader/read_queue.h"
#include "reader/read_thread.h"
#include "reader/replay_file.h"
#include "trace.h"

namespace norvik {

namespace {
constexpr DWORD kThreadStopWaitMs = 5000;
}

DWORD ReleaseEntered(const HandleUse& use) {
    static constexpr const char* kLabel = "PrtRelease";
    DWORD result = CheckPrtClaimed(use, kLabel);
    if (result != 0) {
        return result;
    }
    PRT* prt = use.record();
    DWORD threadId;
    {
        std::lock_guard lock(prt->hStateLock);
        prt->dwFlags |= kFlagStopRequest;
        prt->hReadEvent.Set();
        threadId = prt->dwReadThreadId;
        prt->hThreadEndEvent.Reset();
    }
    if (threadId != 0 && prt->hThreadEndEvent.Wait(kThreadStopWaitMs) == WAIT_OBJECT_0) {
        JoinReadThread(prt);
    }
    // A thread still inside a port read after the wait is joined later, by
    // the next claim or by PrtClose, before anything frees the record.

    const RpcOutcome outcome = portRelease(prt->hPort);
    result = outcome.code;
    if (outcome.raised) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "portRelease failed (0x%x, %u)", result, result);
    }
    {
        std::lock_guard lock(prt->hQueueLock);
        while (prt->pFirstEntry != nullptr) {
            DeleteFirstReadQueueEntry(prt, true);
        }
    }
    CloseReplayFile();
    if (result == 0) {
        std::lock_guard lock(prt->hStateLock);
        prt->dwFlags &= ~kFlagClaimed;
    }
    return result;
}

DWORD ReleasePrinter(PRT* prt) {
    const HandleUse use(prt);
    return ReleaseEntered(use);
}

}  // namespace norvik
