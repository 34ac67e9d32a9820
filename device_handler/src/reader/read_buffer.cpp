#include "reader/read_buffer.h"

#include <algorithm>
#include <cstring>

#include "reader/answer_parser.h"
#include "reader/read_queue.h"
#include "trace.h"

namespace norvik {

namespace {
constexpr const char* kLabel = "ReadThread";
}  // namespace

ReadBuffer::~ReadBuffer() {
    DeleteReadQueueEntry(pending_);
}

void ReadBuffer::Clear() {
    DeleteReadQueueEntry(pending_);
    pending_ = nullptr;
    fill_ = 0;
    incompletePasses_ = 0;
    emptyIncompletePasses_ = 0;
}

void ReadBuffer::GiveUp(PRT* hPrt) {
    if (pending_ != nullptr && pending_->dwType == kTypeModuleId &&
        (pending_->dwState & kStateDataEnded) != 0) {
        // An identifier whose ";" has come is a whole answer: only a possible
        // continuation ("$MOD$ ELJ") was awaited. It is queued as it is; the
        // carried start of the continuation is dropped.
        NORVIK_TRACE(4, kTracePlain, kLabel,
                     "ESC ID command complete, the rest of its continuation did not come");
        InsertReadQueueEntry(hPrt, pending_);
        pending_ = nullptr;
        Clear();
        return;
    }
    NORVIK_TRACE(1, kTracePlain, kLabel, "Cannot read the rest of the current command!");
    if (pending_ != nullptr) {
        TraceReadQueueEntry(pending_, kLabel, 1);
    }
    Clear();
}

DWORD ReadBuffer::Process(PRT* hPrt, std::size_t delivered, DWORD readResult) {
    delivered = std::min(delivered, kSize - fill_);
    const std::size_t length = fill_ + delivered;
    text_[length] = '\0';

    // Carried-over text is parsed again even when the port brought nothing
    // new, so that an unfinished header is kept (and, if it never completes,
    // given up by the counters) instead of being thrown away.
    DWORD result = readResult;
    std::size_t processed = 0;
    std::size_t calls = 0;
    const bool unfinishedBefore = pending_ != nullptr || fill_ > 0;
    if (delivered > 0 || unfinishedBefore) {
        result = ProcessCmdString(hPrt, text_, length, &processed, &pending_, &calls);
        NORVIK_TRACE(5, kTracePlain, kLabel, "ProcessCmdString() returned with: %u", result);
    }

    if (ParseNeedsMoreBytes(result)) {
        // The passes are counted per unfinished answer: a pass that finished
        // an earlier answer and ended inside a new one starts the count anew,
        // so that a steady stream cut into small reads loses nothing.
        const bool sameAnswer = unfinishedBefore && calls == 1;
        incompletePasses_ = sameAnswer ? incompletePasses_ + 1 : 1;
        emptyIncompletePasses_ = delivered > 0 ? 0 : emptyIncompletePasses_ + 1;
        if (result == kParseMayBeIncomplete && incompletePasses_ > kMaxIncompletePasses) {
            // The answer is complete as far as can be told; it stays pending
            // and the thread no longer hurries for it.
            incompletePasses_ = 0;
            result = kParseDone;
        }
        if (emptyIncompletePasses_ > kMaxEmptyIncompletePasses ||
            incompletePasses_ > kMaxIncompletePasses) {
            GiveUp(hPrt);
            result = kParseDone;
        } else {
            NORVIK_TRACE(5, kTracePlain, kLabel,
                         "Data length: %zu, previous length: %zu, processed length: %zu", delivered,
                         fill_, processed);
            const std::size_t carried = length - processed;
            if (processed > 0 && carried > 0) {
                NORVIK_TRACE(5, kTracePlain, kLabel, "Move %zu number of byte from position %zu",
                             carried, processed);
                std::memmove(text_, text_ + processed, carried);
            }
            fill_ = carried;
        }
    } else {
        // Everything up to the end of the text has been consumed.
        incompletePasses_ = 0;
        emptyIncompletePasses_ = 0;
        fill_ = 0;
    }

    if (fill_ == kSize) {
        // No further byte fits behind the carried text, so it can never
        // complete: drop it and start afresh with an empty buffer.
        NORVIK_TRACE(1, kTracePlain, kLabel, "Buffer too small");
        GiveUp(hPrt);
        result = kParseDone;
    }
    return result;
}

}  // namespace norvik
