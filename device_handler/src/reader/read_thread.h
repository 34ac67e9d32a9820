// The read thread of a claimed handle: reads the port (or the replay file),
// cuts the bytes into answers and queues them. It polls slowly while idle
// (30000 ms), every WaitTimeRead ms while a PrtRead waits, and quickly while
// an answer is incomplete; a set hReadEvent makes it read at once.
#pragma once

#include <cstddef>

#include "api/prt_record.h"

namespace norvik {

// Starts the read thread of a record whose stop-request bit is clear. Waits
// until the thread has stored its identifier. Throws std::system_error when
// no thread can be made.
DWORD StartReadThread(PRT* prt);

// Waits for a read thread that has ended, or has been asked to stop, to be
// finished; afterwards nothing of the thread touches the record any more.
void JoinReadThread(PRT* prt);

// One read from the port or the replay file into `buffer`; `*length` is the
// capacity on entry and the number of bytes delivered on return. A zero byte
// is put behind the delivered bytes (the buffer must have room for it).
// 0, 1460 (bytes may still have come), or a failure code.
DWORD ReadPrinterInf(PRT* prt, char* buffer, DWORD* length);

}  // namespace norvik
