// A call that blocks its thread for minutes (an export of the download
// library, or a whole operation of the layer) run on a worker thread of its
// own, while the calling thread stays free: it redraws at a steady pace and
// answers what arrives on a descriptor of the caller's (a signal handler's
// pipe, an event loop's wake-up) as it comes, without busy polling.
#pragma once

#include <signal.h>

#include <functional>

#include "qtl/win_types.h"

namespace qtlops {

struct WorkerRunHooks {
    // Called at the start (before the work begins), every `tickMs` system
    // milliseconds (scaled like every wait of the system) and once more at
    // the end.
    std::function<void()> tick;
    DWORD tickMs = 200;
    // A descriptor of the caller's, watched for reading while the work runs
    // (negative for none): `readable` is called whenever it is, and then
    // reads what is there.
    int wakeFd = -1;
    std::function<void()> readable;
    // Signals blocked on the worker and on every thread it starts, so that
    // they always reach the calling thread and no wait of the work ends
    // early with EINTR.
    sigset_t blocked{};
};

// Runs `work` on a new thread and returns its result once it has ended.
DWORD RunOnWorker(const std::function<DWORD()>& work, const WorkerRunHooks& hooks);

}  // namespace qtlops
