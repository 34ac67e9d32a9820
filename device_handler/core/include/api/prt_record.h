// The handle record PRT and the read-queue entry ReadQueue.
//
// A handle given to callers is the address of a PRT record. One record per
// open handle: PrtOpenW creates it, PrtClose frees it. Lock order: whoever
// needs both locks of a record takes hQueueLock before hStateLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "qtl/kernel.h"
#include "qtl/win_types.h"

// The record's name must match the opaque handle type of prt_api.h.
struct PRT;

namespace norvik {

// Longest printer name in characters (without the terminator).
inline constexpr std::size_t kMaxPrinterName = 256;
// Most parameters stored per answer; further ones are only counted.
inline constexpr std::size_t kMaxParams = 32;

// Port context handle: an opaque token that the port monitor issues for one
// port connection; 0 means none.
using PortContextHandle = std::uint64_t;

// State bits of PRT::dwFlags.
inline constexpr DWORD kFlagOpened = 0x01;
inline constexpr DWORD kFlagClaimed = 0x02;
inline constexpr DWORD kFlagStopRequest = 0x04;
inline constexpr DWORD kFlagReadWaiting = 0x08;  // a PrtRead waits for an answer
inline constexpr DWORD kFlagUsbLike = 0x10;      // the printer's port is USB-like

// Parse progress bits of ReadQueue::dwState.
inline constexpr DWORD kStateParamsComplete = 0x01;
inline constexpr DWORD kStateDataStarted = 0x02;
inline constexpr DWORD kStateDataEnded = 0x04;

// One printer answer, queued until PrtRead hands it out.
struct ReadQueue {
    DWORD dwState = 0;
    DWORD dwType = 0;
    LONG alParam[kMaxParams] = {};
    DWORD dwNoOfParams = 0;  // may exceed kMaxParams; only the first ones are stored
    char* pcData = nullptr;  // data part plus a terminating zero, or null
    DWORD dwDataLen = 0;     // without the terminator
    ReadQueue* pNext = nullptr;
};

}  // namespace norvik

struct PRT {
    char16_t wszPrinterName[norvik::kMaxPrinterName + 1] = {};
    norvik::PortContextHandle hPort = 0;
    DWORD dwFlags = 0;
    norvik::ReadQueue* pFirstEntry = nullptr;  // oldest answer
    norvik::ReadQueue* pLastEntry = nullptr;   // newest answer
    DWORD dwReadThreadId = 0;                  // 0 while no read thread runs
    DWORD dwNoOfEntries = 0;
    DWORD dwReadThreadResult = 0;  // PRT_COMMUNICATION_BROKEN after a failed port read
    std::thread hReadThread;
    std::mutex hQueueLock;                // guards the read queue
    qtl::AutoResetEvent hDataEvent;       // an answer was queued while a PrtRead waits
    std::mutex hStateLock;                // guards dwFlags, dwReadThreadResult, thread fields
    qtl::AutoResetEvent hReadEvent;       // read at once, or look at the stop request
    qtl::AutoResetEvent hThreadEndEvent;  // the read thread stopped on request
    PRT* pNext = nullptr;                 // process-wide handle list
    PRT* pPrev = nullptr;
    // Calls inside the record, and the mark of a close that has begun; both
    // change under the handle-list lock (handle_list.h).
    int nUsers = 0;
    std::atomic<bool> bClosing{false};
};
