// Kernel services with the Windows names and results that the libraries rely
// on: sleeps and tick counts through the scaled clock, auto-reset events with
// timed waits, the per-thread last-error code, computer name and process id.
// Locks are std::mutex and threads std::thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "qtl/win_types.h"

// Pauses the calling thread for `ms` system milliseconds (scaled).
void Sleep(DWORD ms);

// Milliseconds of the scaled monotonic clock, wrapping at 2^32 like the
// Windows tick count.
DWORD GetTickCount();

DWORD GetCurrentProcessId();
// Kernel thread id of the calling thread (never 0).
DWORD GetCurrentThreadId();

// The calling thread's last-error code.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace qtl {

// Host name, cut to at most 15 characters like a Windows computer name.
std::u16string ComputerName();

// An auto-reset event: Set() lets exactly one Wait() through (now or later);
// a successful wait consumes the signal.
class AutoResetEvent {
  public:
    explicit AutoResetEvent(bool initiallySet = false) : signalled_(initiallySet) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    void Reset();
    // Waits up to `ms` system milliseconds (INFINITE: no limit).
    // Returns WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT when the time ran out.
    DWORD Wait(DWORD ms);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_;
};

}  // namespace qtl
