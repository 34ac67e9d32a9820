/*
 * Runs the loop that reads a handle's port on a thread of its own. Each round checks for a stop
 * request, reads into the ReadBuffer, lets it parse and pauses as the parse result asks. A stop
 * request, a read failure or a lack of entry memory ends the loop, and each of these clears the
 * stored thread identifier under the state lock. The buffer belongs to the loop, so a pending
 * answer is freed when the thread ends.
 */
#include "reader/read_thread.h"

#include <future>

#include "prt_api.h"
#include "qtl/kernel.h"
#include "reader/answer_parser.h"
#include "reader/read_buffer.h"
#include "settings/settings.h"
#include "trace.h"

namespace norvik {

namespace {

constexpr const char* kLabel = "ReadThread";
constexpr DWORD kIdlePollMs = 30000;
constexpr DWORD kIncompletePauseMs = 30;

// Looks at the stop request (state lock held). True when the thread is to end:
// the stop sequence has run.
bool StopRequested(PRT* prt) {
    NORVIK_TRACE(5, kTracePlain, kLabel, "Next read has to be done");
    // Reset before the read, not after it: a Set that arrives during reading or parsing stays in
    // force and makes the next wait return at once.
    prt->hReadEvent.Reset();
    if ((prt->dwFlags & kFlagStopRequest) == 0) {
        return false;
    }
    NORVIK_TRACE(3, kTracePlain, kLabel, "Read thread has to be stopped");
    // The request is used up here, since StartReadThread expects the bit to be clear.
    prt->dwFlags &= ~kFlagStopRequest;
    prt->dwReadThreadId = 0;
    prt->hThreadEndEvent.Set();
    return true;
}

void EndAsBroken(PRT* prt) {
    std::lock_guard lock(prt->hStateLock);
    prt->dwReadThreadResult = PRT_COMMUNICATION_BROKEN;
    prt->dwReadThreadId = 0;
}

// Waits before the next read, as the last pass result asks.
void Pause(PRT* prt, DWORD passResult) {
    if (passResult == kParseMayBeIncomplete) {
        bool usbLike;
        {
            std::lock_guard lock(prt->hStateLock);
            usbLike = (prt->dwFlags & kFlagUsbLike) != 0;
        }
        if (!usbLike) {
            Sleep(kIncompletePauseMs);
        }
        return;
    }
    if (passResult == kParseNeedMore) {
        // Sleep does not watch hReadEvent, so a stop request waits out these 30 ms; the long waits
        // below use the event instead.
        Sleep(kIncompletePauseMs);
        return;
    }
    DWORD wait;
    {
        // The lock is held only to choose the time. Keeping it during the wait would shut out the
        // threads that need it to change the flags.
        std::lock_guard lock(prt->hStateLock);
        wait = (prt->dwFlags & kFlagReadWaiting) != 0 ? GlobalSettings().waitTimeRead : kIdlePollMs;
    }
    NORVIK_TRACE(5, kTracePlain, kLabel, "Wait %u milli seconds", wait);
    prt->hReadEvent.Wait(wait);
}

void ReadThreadMain(PRT* prt) {
    ReadBuffer buffer;
    for (;;) {
        {
            std::lock_guard lock(prt->hStateLock);
            if (StopRequested(prt)) {
                return;
            }
        }
        DWORD length = buffer.FreeCapacity();
        const DWORD readResult = ReadPrinterInf(prt, buffer.FreeSpace(), &length);
        // A timeout is not a failure: bytes that came before it are still parsed. With nothing to
        // parse, Process returns the timeout code and Pause takes the ordinary wait.
        if (readResult != 0 && readResult != ERROR_TIMEOUT) {
            EndAsBroken(prt);
            return;
        }
        const DWORD passResult = buffer.Process(prt, length, readResult);
        if (passResult == kParseNoEntryMemory) {
            // The parser could not allocate an entry: the thread ends without
            // marking the handle broken.
            std::lock_guard lock(prt->hStateLock);
            prt->dwReadThreadId = 0;
            return;
        }
        Pause(prt, passResult);
    }
}

}  // namespace

DWORD StartReadThread(PRT* prt) {
    if (prt == nullptr) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "Invalid handle hPRT (NULL)");
        return 0;
    }
    std::promise<DWORD> started;
    std::future<DWORD> id = started.get_future();
    // A thread stored here earlier must have been joined, as assigning over a joinable std::thread
    // ends the process. The promise can only be moved, hence the mutable lambda.
    prt->hReadThread = std::thread([prt, started = std::move(started)]() mutable {
        const DWORD tid = GetCurrentThreadId();
        {
            std::lock_guard lock(prt->hStateLock);
            prt->dwReadThreadId = tid;
        }
        started.set_value(tid);
        ReadThreadMain(prt);
    });
    // Blocks until the new thread has taken hStateLock and stored its identifier, so a caller that
    // holds this lock would wait forever.
    return id.get();
}

void JoinReadThread(PRT* prt) {
    // False when no thread was started or it was already joined, so a repeated call does nothing.
    if (prt->hReadThread.joinable()) {
        prt->hReadThread.join();
    }
}

}  // namespace norvik
