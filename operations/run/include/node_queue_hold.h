// The print queues that print on a printer's device node, paused while an
// operation runs (after the job they print has ended) and resumed
// afterwards, the note the front ends' status lines add meanwhile, and the
// queues on a node as the print server lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "printer_operation_run.h"
#include "qtl/cups_hold.h"
#include "qtl/cups_queues.h"
#include "qtl/devices/device_node.h"

namespace qtlops {

// The status text while a print job on the printer is waited for.
inline constexpr char16_t kStatusWaitingForPrintJob[] =
    u"Waiting for the print job on this printer to end, pls wait..";

class NodeQueueHold final : public PrintQueueHold {
  public:
    // `waiting` is called when a print job has to end first. An empty node
    // holds nothing.
    NodeQueueHold(std::string deviceNode, std::function<void()> waiting);
    // `waiting` gets the hold's own message; without `waitForJob` a queue
    // that prints a job is not waited for (the hold is Busy).
    NodeQueueHold(std::string deviceNode, std::function<void(const std::string&)> waiting,
                  bool waitForJob);
    NodeQueueHold(const NodeQueueHold&) = delete;
    NodeQueueHold& operator=(const NodeQueueHold&) = delete;
    ~NodeQueueHold() override { Release(); }

    // Holds the queues and returns the print server's answer, for a front
    // end that words a refusal itself; Message() says why it did not hold.
    qtl::cups::HoldResult HoldQueues();
    const std::string& Message() const { return hold_.Message(); }
    // The names of the queues this hold paused (`pausedHere`), or of those
    // that were paused already and stay so.
    std::vector<std::string> QueueNames(bool pausedHere) const;

    // False, with the reason in the dialog's words, when the operation must
    // not start.
    bool Hold(const std::u16string& printer, std::string& refusal) override;
    // Resumes what it paused (also at the end of its life).
    void Release() override;

  private:
    std::string node_;
    std::function<void(const std::string&)> waiting_;
    bool waitForJob_ = true;
    qtl::cups::QueueHold hold_;
    bool noted_ = false;
};

// Resumes the queues of the hold that this process holds now, for an end of
// the process that skips the destructors (a second Ctrl-C). Safe to call
// from another thread than the holding one once that one waits no more.
void ReleaseRunningQueueHold();

// Resumes the queues that an earlier run of either front end paused and
// could not resume (it was killed or crashed), as its resume record names
// them: a queue paused by hand stays paused, and a record that another user
// may have put in the state folder is refused. Both front ends call it before
// their first operation. Returns the names of the queues resumed.
std::vector<std::string> FinishLeftQueueHolds();

// "\"office\", \"label\"": queue names quoted, with control characters made
// visible.
std::string QuotedQueueNames(const std::vector<std::string>& names);

// "Resumed the print queue(s) "office", which an earlier operation had paused
// and could not resume.", the names with control characters made visible;
// empty when none was resumed.
std::string LeftQueueHoldsText(const std::vector<std::string>& resumed);

// What a status line adds while queues are held ("  [print queue "office"
// held]"); empty when none is.
std::u16string HeldQueueNote();

// The queues among `queues` that print on the printer table's `device`
// value, or on a node found on this machine.
std::vector<qtl::cups::Queue> QueuesOnDevice(const std::vector<qtl::cups::Queue>& queues,
                                             const std::string& device);
std::vector<qtl::cups::Queue> QueuesOnDevice(const std::vector<qtl::cups::Queue>& queues,
                                             const qtl::devices::DeviceNode& node);

}  // namespace qtlops
