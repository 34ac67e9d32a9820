// The dialog beside the print server: the print queues that print on the
// printer's node are paused while an operation runs (after the job they
// print has ended) and resumed afterwards, and the status line says so.
#pragma once

#include <functional>
#include <string>

#include "qtl/cups_hold.h"

namespace qtlloader {

// The status text while a print job on the printer is waited for.
inline constexpr char16_t kStatusWaitingForPrintJob[] =
    u"Waiting for the print job on this printer to end, pls wait..";

class PrintQueueHold {
  public:
    PrintQueueHold() = default;
    PrintQueueHold(const PrintQueueHold&) = delete;
    PrintQueueHold& operator=(const PrintQueueHold&) = delete;
    ~PrintQueueHold() { Release(); }

    // Holds the queues on `deviceNode`; `waiting` is called when a print job
    // has to end first. False, with Refusal(), when the operation must not
    // start.
    bool Hold(const std::string& deviceNode, const std::function<void()>& waiting);
    // Resumes what it paused (also at the end of its life).
    void Release();
    const std::string& Refusal() const { return refusal_; }

  private:
    qtl::cups::QueueHold hold_;
    bool noted_ = false;
    std::string refusal_;
};

// What the status line adds while queues are held ("  [print queue "office"
// held]"); empty when none is.
std::u16string HeldQueueNote();

}  // namespace qtlloader
