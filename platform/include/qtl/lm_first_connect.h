// A client's first connection to the port monitor after making sure that it
// runs. A monitor started on demand ends after its idle time without
// clients, and takes its socket away first: one that still listened when
// the client checked can be gone by the time the client connects, which then
// finds nothing (1722). Asking again starts a new monitor when nothing
// listens (unless the monitor's AutoStart is 0), and the connection is tried
// once more. Every other outcome stays as it is.
#pragma once

#include "qtl/win_types.h"

namespace qtl::lm {

struct ConnectAttempt {
    DWORD code = 0;
    // The transport found nothing listening at the monitor's endpoint.
    bool nothingListens = false;
};

// Runs `ensureRunning` (0, or the result to hand back) and then `connect`;
// when the connection found nothing listening, calls `noteRetry` and runs
// both once more. Answers the result of the last step that ran.
template <typename EnsureRunning, typename Connect, typename NoteRetry>
DWORD ConnectToRunningMonitor(EnsureRunning&& ensureRunning, Connect&& connect,
                              NoteRetry&& noteRetry) {
    for (bool retried = false;; retried = true) {
        if (const DWORD started = ensureRunning(); started != 0) {
            return started;
        }
        const ConnectAttempt attempt = connect();
        if (!attempt.nothingListens || retried) {
            return attempt.code;
        }
        noteRetry();
    }
}

}  // namespace qtl::lm
