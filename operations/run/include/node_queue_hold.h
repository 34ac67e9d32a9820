// The print queues that print on a printer's device node, paused while an
// operation runs (after the job they print has ended) and resumed
// afterwards, and the note the front ends' status lines add meanwhile.
#pragma once

#include <functional>
#include <string>

#include "printer_operation_run.h"
#include "qtl/cups_hold.h"

namespace qtlops {

// The status text while a print job on the printer is waited for.
inline constexpr char16_t kStatusWaitingForPrintJob[] =
    u"Waiting for the print job on this printer to end, pls wait..";

class NodeQueueHold final : public PrintQueueHold {
  public:
    // `waiting` is called when a print job has to end first. An empty node
    // holds nothing.
    NodeQueueHold(std::string deviceNode, std::function<void()> waiting)
        : node_(std::move(deviceNode)), waiting_(std::move(waiting)) {}
    NodeQueueHold(const NodeQueueHold&) = delete;
    NodeQueueHold& operator=(const NodeQueueHold&) = delete;
    ~NodeQueueHold() override { Release(); }

    // False, with the reason, when the operation must not start.
    bool Hold(const std::u16string& printer, std::string& refusal) override;
    // Resumes what it paused (also at the end of its life).
    void Release() override;

  private:
    std::string node_;
    std::function<void()> waiting_;
    qtl::cups::QueueHold hold_;
    bool noted_ = false;
};

// What a status line adds while queues are held ("  [print queue "office"
// held]"); empty when none is.
std::u16string HeldQueueNote();

}  // namespace qtlops
