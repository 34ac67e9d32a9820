// The process-wide list of open handles. It also decides, under its lock,
// when the last handle has gone and the monitor binding is to be released.
#pragma once

#include <mutex>

#include "prt_record.h"

namespace norvik {

std::mutex& HandleListLock();

// Puts the record at the head of the list.
void InsertHandle(PRT* prt);
// Takes the record out of the list (list lock held by the caller); returns
// true when the list is empty afterwards.
bool UnlinkHandleLocked(PRT* prt);
// True when the record is in the list, i.e. a handle that PrtOpenW made and
// PrtClose has not yet freed.
bool IsKnownHandle(const PRT* prt);

}  // namespace norvik
