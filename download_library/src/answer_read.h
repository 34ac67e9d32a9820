// The two halves of waiting for one answer of the printer: taking the next
// answer out of the queue, and judging whether it is the answer wanted.
#pragma once

#include <vector>

#include "prt_api.h"
#include "qtl/win_types.h"

namespace carrow {

// One answer taken out of the queue.
struct QueuedAnswer {
    DWORD type = 0;
    // At least two entries; those the printer did not send are 0.
    const LONG* Params() const { return allParams.empty() ? firstParams : allParams.data(); }
    // The zero-terminated data part, or null when the answer has none.
    const char* Text() const { return hasText ? text.data() : nullptr; }

    LONG firstParams[2] = {0, 0};  // room of the first read
    std::vector<LONG> allParams;   // room of the second read, when there was one
    std::vector<char> text;        // the data part and a zero
    bool hasText = false;
};

struct AnswerRead {
    DWORD status = 0;           // of the first read, or of the second when there was one
    bool fetchedAgain = false;  // the first read found an answer too large for its room
};

// Takes the next answer out of `handle`'s queue into `answer`: the first read
// waits up to `wait` ms for one, with room for two parameters and no data
// part. An answer that needs more room stays queued (ERROR_MORE_DATA) and is
// fetched again at once with room for all of it. A first read of 0 is
// reported with `tag`; a broken line is reported and its claim given up; a
// second read that fails other than by time-out is reported.
AnswerRead ReadOneAnswer(PRTHANDLE handle, DWORD wait, const char* tag, QueuedAnswer& answer);

// True when an answer of `type` ends a wait for `wantedType`: the wanted
// PRT_BEL_L or PRT_MOD_ID, any of the three ready-to-load spellings when
// PRT_READY_TO_LOAD is wanted, and a settings value whatever is wanted. Every
// other answer (the status answers above all) is dropped.
bool IsWantedAnswer(DWORD type, DWORD wantedType);

}  // namespace carrow
