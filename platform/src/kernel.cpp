/*
 * Provides Windows-style sleep, tick, id and last-error calls on Linux, together with the computer
 * name and an auto-reset event. Finite waits pass through ScaledDuration, while INFINITE is
 * handled apart and never scaled.
 */
#include "qtl/kernel.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "qtl/text.h"
#include "qtl/time_scale.h"

namespace {
// Each thread has its own code, so a failure in one thread does not overwrite what another is
// about to read.
thread_local DWORD t_lastError = 0;
}

void Sleep(DWORD ms) {
    if (ms == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(qtl::ScaledDuration(ms));
}

DWORD GetTickCount() {
    const double ms = qtl::SystemMilliseconds();
    // The value wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two ticks still
    // gives the right gap across one wrap.
    return static_cast<DWORD>(static_cast<std::uint64_t>(ms) & 0xFFFFFFFFu);
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}

namespace qtl {

std::u16string ComputerName() {
    char host[256] = {};
    // The last byte stays zero, so a host name cut by gethostname is still terminated.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return u"localhost";
    }
    std::u16string name = Utf8ToUtf16(host);
    if (name.size() > 15) {
        name.resize(15);
    }
    return name;
}

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

// A successful wait consumes the signal, so one Set releases one waiter, and several Sets before a
// wait count as one. The flag is tested before any waiting, so an event already set succeeds even
// with ms 0.
DWORD AutoResetEvent::Wait(DWORD ms) {
    std::unique_lock lock(mutex_);
    if (ms == INFINITE) {
        cv_.wait(lock, [this] { return signalled_; });
    } else if (!cv_.wait_for(lock, ScaledDuration(ms), [this] { return signalled_; })) {
        return WAIT_TIMEOUT;
    }
    signalled_ = false;
    return WAIT_OBJECT_0;
}

}  // namespace qtl
