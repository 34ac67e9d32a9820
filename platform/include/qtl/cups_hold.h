// Holding the print queues on a printer's node during a service operation:
// each queue is paused (its jobs stay queued, new jobs are still taken and
// wait) after the job it prints has ended, and resumed afterwards. A resume
// record in the state folder names every queue paused; when the process ends
// without resuming (killed, crashed), the next run finishes the record.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qtl/cups_queues.h"

namespace qtl::cups {

// The reason a held queue shows (its printer-state-message).
inline constexpr char kHoldReason[] = "QTL service operation";

enum class HoldResult {
    Held,        // every queue on the node is held (also: there is none)
    Busy,        // a queue prints a job and waiting was not allowed
    TimedOut,    // a queue's job did not end within the wait
    NotAllowed,  // the server refused to pause a queue (no permission)
    Failed,      // the server did not answer or refused otherwise
};

struct HoldOptions {
    bool waitForJob = true;
    // How long to wait for a queue's active job, in real milliseconds.
    int jobWaitMs = 300'000;
    // Called while waiting for an active job, with a message for the user.
    std::function<void(const std::string&)> waiting;
};

// One queue the hold touched.
struct HeldQueue {
    std::string name;
    bool pausedHere = false;  // false: it was paused already and stays so
};

class QueueHold {
  public:
    QueueHold() = default;
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;
    // Resumes what it paused.
    ~QueueHold();

    // Holds every queue on the node. On any result other than Held, the
    // queues paused so far are resumed again and Message() says why.
    HoldResult Hold(const NodeIdentity& node, const HoldOptions& options);
    // The same for the node that `identify` describes, called only when the
    // print server has queues: telling a node's identity walks the machine's
    // devices, which a station without queues need not pay for.
    HoldResult Hold(const std::function<NodeIdentity()>& identify, const HoldOptions& options);
    // Resumes the queues this hold paused, as they were; the resume record
    // goes. Safe to call more than once.
    void Release();

    const std::vector<HeldQueue>& Queues() const { return queues_; }
    // Whether at least one queue was paused by this hold.
    bool PausedAny() const;
    const std::string& Message() const { return message_; }

  private:
    std::string server_;
    std::vector<HeldQueue> queues_;
    std::string record_;  // path of the resume record; empty when none
    std::string message_;
};

// Finishes the resume records left by processes that have ended: each queue
// still paused for a service operation is resumed; a record whose server
// does not answer stays for a later run. Returns the names of the queues
// resumed.
std::vector<std::string> FinishLeftHolds();

}  // namespace qtl::cups
