// Reading: hands out the oldest queued answer, waiting for one if needed.
#include <algorithm>
#include <cstring>

#include "api/prt_operations.h"
#include "api/state_checks.h"
#include "prt_api.h"
#include "qtl/kernel.h"
#include "reader/read_queue.h"
#include "trace.h"

namespace norvik {

namespace {

constexpr const char* kLabel = "PrtRead";

// Waits for an answer to be queued, up to `waitTime` ms (queue lock not
// held). A signal that finds the queue empty (one left over from an earlier
// wait) does not end the wait: it goes on for the rest of its time. A close
// of the handle on another thread ends it at once.
// Returns with the queue lock held, by `queueLock`.
DWORD WaitForAnswer(PRT* prt, DWORD waitTime, std::unique_lock<std::mutex>& queueLock) {
    const DWORD start = GetTickCount();
    DWORD outcome = WAIT_TIMEOUT;
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        const DWORD remaining = elapsed < waitTime ? waitTime - elapsed : 0;
        outcome = remaining > 0 ? prt->hDataEvent.Wait(remaining) : WAIT_TIMEOUT;
        queueLock.lock();
        if (outcome != WAIT_OBJECT_0 || prt->pFirstEntry != nullptr || prt->bClosing.load()) {
            break;
        }
        queueLock.unlock();
    }
    std::lock_guard state(prt->hStateLock);
    prt->dwFlags &= ~kFlagReadWaiting;
    NORVIK_TRACE(5, kTracePlain, kLabel, "PrtRead doesn't wait any more");
    if (outcome == WAIT_TIMEOUT) {
        NORVIK_TRACE(4, kTracePlain, kLabel, "No data available after %u milli seconds", waitTime);
    } else if (outcome != WAIT_OBJECT_0) {
        NORVIK_TRACE(1, kTraceSystemError, kLabel, "WaitForSingleObject() failed");
    }
    return outcome;
}

}  // namespace

DWORD ReadAnswer(PRT* prt, DWORD waitTime, DWORD* type, LONG* params, DWORD* arraySize, char* data,
                 DWORD* dataLength) {
    const HandleUse use(prt);
    DWORD result = CheckPrtClaimed(use, kLabel);
    if (result != 0) {
        return result;
    }
    if (type == nullptr || arraySize == nullptr || dataLength == nullptr) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "NULL pointer for type, array size or data length");
        return ERROR_INVALID_PARAMETER;
    }

    std::unique_lock queueLock(prt->hQueueLock);
    if (prt->pFirstEntry == nullptr) {
        {
            std::lock_guard state(prt->hStateLock);
            if (prt->dwReadThreadResult != 0) {
                const DWORD ended = prt->dwReadThreadResult;
                NORVIK_TRACE(2, kTracePlain, kLabel, "Read thread ended with: 0x%x,  %u", ended,
                             ended);
                return ended;
            }
            prt->hReadEvent.Set();
            if (waitTime == 0) {
                NORVIK_TRACE(4, kTracePlain, kLabel, "No data available");
                return ERROR_NO_MORE_ITEMS;
            }
            prt->dwFlags |= kFlagReadWaiting;
        }
        queueLock.unlock();
        // Shown signed, so that an endless wait (INFINITE) reads -1.
        NORVIK_TRACE(5, kTracePlain, kLabel, "Don't wait more than %d milli seconds",
                     static_cast<int>(waitTime));
        const DWORD outcome = WaitForAnswer(prt, waitTime, queueLock);
        if (prt->bClosing.load()) {
            // PrtClose waits for this call to leave the record before it
            // frees it.
            queueLock.unlock();
            NORVIK_TRACE(3, kTracePlain, kLabel, "The handle was closed while PrtRead waited");
            return PRT_NOT_OPENED;
        }
        if (prt->pFirstEntry == nullptr) {
            queueLock.unlock();
            NORVIK_TRACE(4, kTracePlain, kLabel, "No data available");
            return outcome == WAIT_OBJECT_0 ? WAIT_TIMEOUT : outcome;
        }
    }

    ReadQueue* entry = prt->pFirstEntry;
    *type = entry->dwType;
    NORVIK_TRACE(2, kTracePlain, kLabel,
                 "No of elements: %u, data length: %u, array size %u, read data string length: %u",
                 entry->dwNoOfParams, entry->dwDataLen, *arraySize, *dataLength);

    const DWORD count = std::min<DWORD>(entry->dwNoOfParams, kMaxParams);
    if (*arraySize < count) {
        NORVIK_TRACE(3, kTracePlain, kLabel, "Array size %u < %u", *arraySize, count);
        result = ERROR_MORE_DATA;
    }
    *arraySize = count;
    if (*dataLength < entry->dwDataLen) {
        NORVIK_TRACE(3, kTracePlain, kLabel, "Read data string length %u < %u", *dataLength,
                     entry->dwDataLen);
        result = ERROR_MORE_DATA;
    }
    *dataLength = entry->dwDataLen;
    if (entry->dwDataLen > 0 && data == nullptr) {
        // Callers ask for the length first this way: a detail, not an error.
        NORVIK_TRACE(4, kTracePlain, kLabel,
                     "Read data string length %u, but NULL pointer for data string",
                     entry->dwDataLen);
        result = ERROR_MORE_DATA;
    }
    if (count > 0 && params == nullptr) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "No of elements %u, , but NULL pointer for array",
                     count);
        return ERROR_MORE_DATA;
    }
    if (result == ERROR_MORE_DATA) {
        return ERROR_MORE_DATA;
    }

    std::copy_n(entry->alParam, count, params);
    NORVIK_TRACE(5, kTracePlain, kLabel, "Information copied into array");
    if (entry->dwDataLen > 0) {
        std::memcpy(data, entry->pcData, entry->dwDataLen);
    }
    TraceReadQueueEntry(entry, kLabel, 3);
    DeleteFirstReadQueueEntry(prt, false);
    queueLock.unlock();
    NORVIK_TRACE(2, kTracePlain, kLabel,
                 "End (Type: %u, array size: %u, read data len: %u, return value: 0x%x, %u)", *type,
                 *arraySize, *dataLength, 0u, 0u);
    return 0;
}

}  // namespace norvik
