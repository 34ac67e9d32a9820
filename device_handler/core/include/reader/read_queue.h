// The read queue of a handle: a first-in, first-out list of parsed answers
// (pFirstEntry oldest, pLastEntry newest), guarded by hQueueLock. The read
// thread appends, PrtRead takes the oldest, PrtRelease empties it.
#pragma once

#include "api/prt_record.h"
#include "qtl/win_types.h"

namespace norvik {

// Appends a complete answer; the queue owns it from now on. When the queue
// holds MaxNoOfReadQueueEntries entries, the oldest are dropped first (a
// setting of 0 counts as 1, so that the newest answer is always kept). Wakes
// a waiting PrtRead. Takes hQueueLock, and hStateLock inside it.
void InsertReadQueueEntry(PRT* hPrt, ReadQueue* entry);

// Removes and frees the oldest entry; with `traceContents` its type, sizes
// and parameters are traced first. The caller holds hQueueLock.
void DeleteFirstReadQueueEntry(PRT* hPrt, bool traceContents);

// Frees an entry that is in no queue, with its data.
void DeleteReadQueueEntry(ReadQueue* entry);

// Traces one line that describes the entry: type, type name, parameters and
// the start of the data.
void TraceReadQueueEntry(const ReadQueue* entry, const char* label, int level);

}  // namespace norvik
