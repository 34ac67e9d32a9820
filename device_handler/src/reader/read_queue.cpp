/*
 * Keeps a handle's parsed answers in a singly linked list with head, tail and count. Insertion
 * makes room at the head, links the new entry at the tail and wakes a waiting reader, all under
 * the queue lock. Removal takes no lock itself, because insertion calls it with that lock held.
 * Evicted and rejected entries end in the same function, which frees the data string and then the
 * entry.
 */
#include "reader/read_queue.h"

#include <cstdlib>
#include <mutex>

#include "qtl/format.h"
#include "reader/answer_parser.h"
#include "settings/settings.h"
#include "trace.h"

namespace norvik {

namespace {

// The parameter text of an entry trace grows while it holds at most this many
// characters.
constexpr std::size_t kParamTextLimit = 496;

// Bounds the loops over alParam: a larger dwNoOfParams is cut to kMaxParams.
DWORD StoredParams(const ReadQueue& entry) {
    return entry.dwNoOfParams < kMaxParams ? entry.dwNoOfParams : static_cast<DWORD>(kMaxParams);
}

// The queue's capacity. A setting of 0 would leave no room even for the
// newest answer, so it counts as 1.
DWORD QueueCapacity() {
    const DWORD setting = GlobalSettings().maxNoOfReadQueueEntries;
    return setting == 0 ? 1 : setting;
}

}  // namespace

void InsertReadQueueEntry(PRT* hPrt, ReadQueue* entry) {
    constexpr const char* kLabel = "InsertReadQueueEntry";
    if (hPrt == nullptr) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "Invalid handle hPRT (NULL)");
        // The entry was handed over to be owned by the queue; with no queue
        // to take it, it is freed here rather than lost.
        DeleteReadQueueEntry(entry);
        return;
    }
    if (entry == nullptr) {
        return;
    }
    // The new entry becomes the tail, so it must end the list whatever link it arrived with.
    entry->pNext = nullptr;

    // The state lock is taken further down while this one is held. Code that needs both must keep
    // that order, or two threads can block each other.
    std::lock_guard queueLock(hPrt->hQueueLock);
    const DWORD capacity = QueueCapacity();
    // Room is made before linking, so the count does not pass the capacity: with capacity 3 and 3
    // entries, one is dropped and the new one brings the count back to 3. The test of pFirstEntry
    // ends the loop if the list is empty.
    while (hPrt->dwNoOfEntries >= capacity && hPrt->pFirstEntry != nullptr) {
        DeleteFirstReadQueueEntry(hPrt, false);
    }
    // Read after the evictions: with capacity 1 the old tail has just been freed, and this is null
    // instead of its address.
    ReadQueue* const formerLast = hPrt->pLastEntry;
    if (hPrt->pFirstEntry == nullptr) {
        hPrt->pFirstEntry = entry;
        hPrt->pLastEntry = entry;
        NORVIK_TRACE(2, kTracePlain, kLabel, "Read queue is empty");
    } else {
        hPrt->pLastEntry->pNext = entry;
        hPrt->pLastEntry = entry;
    }
    ++hPrt->dwNoOfEntries;
    {
        // The entry is already linked when the event is set, so a reader woken here finds it once
        // the queue lock is free.
        std::lock_guard stateLock(hPrt->hStateLock);
        if ((hPrt->dwFlags & kFlagReadWaiting) != 0) {
            hPrt->hDataEvent.Set();
        }
    }
    // Traced before the queue lock is given back: once it is, a PrtRead on
    // another thread may hand the entry out and free it.
    TraceReadQueueEntry(entry, kLabel, 2);
    NORVIK_TRACE(2, kTracePlain, kLabel, "Read queue 0x%x is inserted after entry 0x%x",
                 TraceAddress(entry), TraceAddress(formerLast));
}

void DeleteFirstReadQueueEntry(PRT* hPrt, bool traceContents) {
    constexpr const char* kLabel = "DeleteFirstReadQueueEntry";
    if (hPrt == nullptr) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "Invalid handle hPRT (NULL)");
        return;
    }
    ReadQueue* const first = hPrt->pFirstEntry;
    if (first == nullptr) {
        NORVIK_TRACE(2, kTracePlain, kLabel, "Read queue is empty");
        return;
    }
    // The link is read while the entry still exists; it is freed only after the list no longer
    // refers to it.
    hPrt->pFirstEntry = first->pNext;
    first->pNext = nullptr;
    if (hPrt->pFirstEntry == nullptr) {
        NORVIK_TRACE(4, kTracePlain, kLabel, "Read queue is now empty again");
        // Head and tail become null together, so the tail does not keep the address of the entry
        // freed below.
        hPrt->pLastEntry = nullptr;
    }
    if (traceContents) {
        NORVIK_TRACE(4, kTracePlain, kLabel,
                     "Type %u, Number of array entries %u, string length %u", first->dwType,
                     first->dwNoOfParams, first->dwDataLen);
        const DWORD stored = StoredParams(*first);
        for (DWORD i = 0; i < stored; ++i) {
            NORVIK_TRACE(4, kTracePlain, kLabel, "Parameter %u: %d", i, first->alParam[i]);
        }
    }
    DeleteReadQueueEntry(first);
    // The count is unsigned; lowering it from 0 would wrap it to the largest value and make the
    // queue look full.
    if (hPrt->dwNoOfEntries > 0) {
        --hPrt->dwNoOfEntries;
    }
}

void DeleteReadQueueEntry(ReadQueue* entry) {
    constexpr const char* kLabel = "DeleteReadQueueEntry";
    if (entry == nullptr) {
        return;
    }
    if (entry->pcData != nullptr) {
        NORVIK_TRACE(4, kTracePlain, kLabel, "Free read data string (address 0x%x)",
                     TraceAddress(entry->pcData));
        // The string goes back through free() and the entry through delete, so whoever builds an
        // entry must allocate the two to match.
        std::free(entry->pcData);
        entry->pcData = nullptr;
    }
    NORVIK_TRACE(4, kTracePlain, kLabel, "Free read queue entry (address 0x%x)",
                 TraceAddress(entry));
    delete entry;
}

void TraceReadQueueEntry(const ReadQueue* entry, const char* label, int level) {
    if (entry == nullptr || !TraceEnabled(level)) {
        return;
    }
    char typeText[32];
    if (entry->dwType == kTypeReadyToLoad) {
        qtl::FormatTo(typeText, sizeof typeText, "0x%x: %s", entry->dwType, "MOD");
    } else {
        // The two low bytes of the type are shown as letters, the higher one first: 0x4142 becomes
        // "AB".
        const char letters[3] = {static_cast<char>((entry->dwType >> 8) & 0xFF),
                                 static_cast<char>(entry->dwType & 0xFF), '\0'};
        qtl::FormatTo(typeText, sizeof typeText, "0x%x: %s", entry->dwType, letters);
    }

    char paramText[kParamTextLimit + 16];
    std::size_t used = 0;
    paramText[0] = '\0';
    const DWORD stored = StoredParams(*entry);
    // The limit is tested before each append, so at least 16 bytes are left. The longest number,
    // -2147483648, needs 11 characters, and with "; " and the ending zero 14 bytes.
    for (DWORD i = 0; i < stored && used <= kParamTextLimit; ++i) {
        used += qtl::FormatTo(paramText + used, sizeof paramText - used, "%d; ",
                              static_cast<int>(entry->alParam[i]));
    }

    NORVIK_TRACE(level, kTracePlain, label, "Type: %s (%s), \"%s\" \"%.64s\"", typeText,
                 AnswerTypeName(entry->dwType), paramText,
                 entry->pcData != nullptr ? entry->pcData : "");
}

}  // namespace norvik
