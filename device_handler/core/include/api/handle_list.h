// The process-wide list of open handles. It also decides, under its lock,
// when the last handle has gone and the monitor binding is to be released:
// only when no handle is listed and no open is under way, so that an open on
// one thread never loses its binding and pooled connections to a close of
// the last handle on another.
//
// Every call of the API on a handle enters the record through a HandleUse,
// which finds the record in the list; PrtClose marks the record closing
// (nothing enters any more), wakes a waiting PrtRead and waits until every
// other call has left before the record is freed.
#pragma once

#include <mutex>

#include "api/prt_record.h"

namespace norvik {

std::mutex& HandleListLock();

// Puts the record at the head of the list.
void InsertHandle(PRT* prt);

// An open is under way from BeginOpening to EndOpening (before the binding
// is made up to the record's insertion in the list, or its failure).
void BeginOpening();
void EndOpening();

// One call's stay in a record.
class HandleUse {
  public:
    // Enters the record when it is in the handle list and no close has begun.
    explicit HandleUse(PRT* prt);
    ~HandleUse();
    HandleUse(const HandleUse&) = delete;
    HandleUse& operator=(const HandleUse&) = delete;

    PRT* record() const { return prt_; }
    bool entered() const { return entered_; }

    // Marks the entered record as closing: no call enters it any more and a
    // waiting PrtRead returns at once. False when another close has begun.
    bool BeginClose();
    // The close stopped early and the handle stays open: calls enter again.
    void CancelClose();
    // Waits until every other call has left the record.
    void WaitForOthersToLeave();
    // The close's last step on the list: leaves the record and takes it out
    // of the list, releasing the binding when that was the last handle and no
    // open is under way. The record may be freed afterwards.
    void LeaveAndUnlink();

  private:
    PRT* prt_;
    bool entered_ = false;
};

}  // namespace norvik
