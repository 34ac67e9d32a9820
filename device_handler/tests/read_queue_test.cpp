/*
 * Fills a queue record with hand-made entries and checks its links, entry count, wake-up event,
 * trace lines and event log lines. An entry handed to InsertReadQueueEntry belongs to the queue
 * from then on, and the fixture drains what a test leaves behind. Trace level and queue capacity
 * live in the global settings, so a test that depends on one sets it before the first insertion.
 * Deletions from a real record run with hQueueLock held by the test, while insertions are called
 * without it.
 */
#include "reader/read_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qtl/testing/answer_feed.h"
#include "qtl/testing/log_capture.h"
#include "settings/settings.h"
#include "trace.h"

namespace norvik {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A non-zero count overrides dwNoOfParams without storing more parameters, so an entry can claim
// 40 of them while alParam holds fewer. With 0 the number of given parameters is used.
ReadQueue* NewEntry(DWORD type, std::vector<LONG> params = {}, DWORD count = 0,
                    const std::string& data = "") {
    // The empty braces zero the parameters that are not copied below; the 0x2974 case in
    // EntryDescriptions expects 31 such zeros.
    auto* entry = new ReadQueue{};
    entry->dwType = type;
    // The copy stops at kMaxParams, since a longer vector would write past alParam.
    std::copy_n(params.begin(), std::min(params.size(), kMaxParams), entry->alParam);
    entry->dwNoOfParams = count != 0 ? count : static_cast<DWORD>(params.size());
    if (!data.empty()) {
        // The extra byte holds a terminating zero that dwDataLen leaves out: "abc" takes 4 bytes
        // and gets length 3.
        entry->pcData = static_cast<char*>(std::malloc(data.size() + 1));
        std::memcpy(entry->pcData, data.data(), data.size());
        entry->pcData[data.size()] = '\0';
        entry->dwDataLen = static_cast<DWORD>(data.size());
    }
    return entry;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Walks from the oldest entry to the newest without taking the queue lock, so no other thread may
// be using the record.
std::vector<DWORD> QueuedTypes(const PRT& prt) {
    std::vector<DWORD> types;
    for (const ReadQueue* e = prt.pFirstEntry; e != nullptr; e = e->pNext) {
        types.push_back(e->dwType);
    }
    return types;
}

// Debug lines without their source line numbers and with addresses as 0x?.
std::vector<std::string> Normalized(const std::vector<std::string>& lines) {
    // The match is anchored at the line start and ends after the first number behind the function
    // name, so numbers inside the message survive: "Level 4: Norvik F 12 Parameter 3: 30" becomes
    // "Level 4: Norvik F Parameter 3: 30".
    static const std::regex lineNumber("^(Level \\d: Norvik \\S+) \\d+ ");
    static const std::regex address("\\(address 0x[0-9a-f]+\\)");
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        out.push_back(std::regex_replace(std::regex_replace(line, lineNumber, "$1 "), address,
                                         "(address 0x?)"));
    }
    return out;
}

class ReadQueueTest : public testing::LogCapture {
  protected:
    void TearDown() override {
        // Some tests end with entries still queued; they are freed here while the record still
        // exists.
        testing::DrainQueue(prt_);
        testing::LogCapture::TearDown();
    }
    PRT prt_;
};

// Five insertions run against each capacity. With room for 3, inserting type 4 drops 1 and
// inserting 5 drops 2, which leaves 3, 4, 5. A capacity of 0 acts like 1.
TEST_F(ReadQueueTest, FullQueueDropsTheOldest) {
    struct Case {
        DWORD capacity;
        std::vector<DWORD> kept;
    };
    const Case cases[] = {
        {3, {3, 4, 5}},
        {500, {1, 2, 3, 4, 5}},
        {1, {5}},
        {0, {5}},  // no room at all would lose even the newest answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        GlobalSettings().maxNoOfReadQueueEntries = c.capacity;
        for (DWORD type = 1; type <= 5; ++type) {
            InsertReadQueueEntry(&prt_, NewEntry(type));
        }
        EXPECT_EQ(QueuedTypes(prt_), c.kept);
        EXPECT_EQ(prt_.dwNoOfEntries, c.kept.size());
        EXPECT_EQ(prt_.pLastEntry->dwType, 5u);
        // The record is shared by all cases, so it must be empty before the next capacity is
        // tried.
        testing::DrainQueue(prt_);
    }
    // Dropping answers of a full queue is no error for the event log.
    EXPECT_TRUE(EventLines().empty());
}

TEST_F(ReadQueueTest, DeletingTheLastEntryEmptiesTheQueue) {
    InsertReadQueueEntry(&prt_, NewEntry(1));
    InsertReadQueueEntry(&prt_, NewEntry(2));
    // Insertion takes this lock itself, so both insertions come before the test takes it for the
    // deletions.
    std::lock_guard lock(prt_.hQueueLock);
    DeleteFirstReadQueueEntry(&prt_, false);
    // One entry is left, so both ends must point to it.
    EXPECT_EQ(prt_.pFirstEntry, prt_.pLastEntry);
    DeleteFirstReadQueueEntry(&prt_, false);
    EXPECT_EQ(prt_.pFirstEntry, nullptr);
    EXPECT_EQ(prt_.pLastEntry, nullptr);
    EXPECT_EQ(prt_.dwNoOfEntries, 0u);
    DeleteFirstReadQueueEntry(&prt_, false);  // empty: nothing happens
    EXPECT_EQ(prt_.dwNoOfEntries, 0u);
}

TEST_F(ReadQueueTest, InsertWakesOnlyAWaitingRead) {
    InsertReadQueueEntry(&prt_, NewEntry(1));
    // A wait of 0 ms only polls the event: no reader has announced itself, so the first insertion
    // must leave it unset.
    EXPECT_EQ(prt_.hDataEvent.Wait(0), WAIT_TIMEOUT);
    // Without another thread on the record, the flag can be set here without hStateLock.
    prt_.dwFlags |= kFlagReadWaiting;
    InsertReadQueueEntry(&prt_, NewEntry(2));
    EXPECT_EQ(prt_.hDataEvent.Wait(0), WAIT_OBJECT_0);
}

TEST_F(ReadQueueTest, InsertTraces) {
    GlobalSettings().traceLevel = 2;
    InsertReadQueueEntry(&prt_, NewEntry(0x217A, {0}));
    InsertReadQueueEntry(&prt_, NewEntry(0x4D4F44));
    // Normalized masks addresses only in the form "(address 0x...)", so the ones in these messages
    // stay and must be computed from the live entries.
    char first[80];
    std::snprintf(first, sizeof first, "Read queue 0x%x is inserted after entry 0x0",
                  TraceAddress(prt_.pFirstEntry));
    char second[80];
    std::snprintf(second, sizeof second, "Read queue 0x%x is inserted after entry 0x%x",
                  TraceAddress(prt_.pLastEntry), TraceAddress(prt_.pFirstEntry));
    const std::string prefix = "Level 2: Norvik InsertReadQueueEntry ";
    EXPECT_THAT(
        Normalized(DebugLines()),
        ElementsAre(prefix + "Read queue is empty",
                    prefix + "Type: 0x217a: !z (global printer status), \"0; \" \"\"",
                    prefix + first, prefix + "Type: 0x4d4f44: MOD (), \"\" \"\"", prefix + second));
}

TEST_F(ReadQueueTest, DeleteFirstTracesTheContentsWhenAsked) {
    GlobalSettings().traceLevel = 4;
    std::vector<LONG> params;
    // 32 parameters are stored but 40 are announced below; the trace must report the count of 40
    // and still list only the stored 32.
    for (LONG i = 0; i < 32; ++i) {
        params.push_back(i * 10);
    }
    InsertReadQueueEntry(&prt_, NewEntry(0x2174, params, 40, "abc"));
    InsertReadQueueEntry(&prt_, NewEntry(0x2174));
    // The insertions have traced lines too; remembering their number lets the comparison start at
    // the first deletion.
    const std::size_t before = DebugLines().size();
    {
        // The three deletions cover an entry with its contents traced, the last entry without
        // them, and an empty queue.
        std::lock_guard lock(prt_.hQueueLock);
        DeleteFirstReadQueueEntry(&prt_, true);
        DeleteFirstReadQueueEntry(&prt_, false);
        DeleteFirstReadQueueEntry(&prt_, false);
    }
    const auto all = Normalized(DebugLines());
    const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());

    // The type is traced in decimal here: 0x2174 is 8564.
    std::vector<std::string> expected = {
        "Level 4: Norvik DeleteFirstReadQueueEntry Type 8564, Number of array entries 40, string "
        "length 3"};
    for (int i = 0; i < 32; ++i) {
        expected.push_back("Level 4: Norvik DeleteFirstReadQueueEntry Parameter " +
                           std::to_string(i) + ": " + std::to_string(i * 10));
    }
    // The data string goes before the entry that holds its pointer. For the last entry, the line
    // about the empty queue comes before the freeing, so the entry is already unlinked by then.
    expected.push_back("Level 4: Norvik DeleteReadQueueEntry Free read data string (address 0x?)");
    expected.push_back("Level 4: Norvik DeleteReadQueueEntry Free read queue entry (address 0x?)");
    expected.push_back("Level 4: Norvik DeleteFirstReadQueueEntry Read queue is now empty again");
    expected.push_back("Level 4: Norvik DeleteReadQueueEntry Free read queue entry (address 0x?)");
    expected.push_back("Level 2: Norvik DeleteFirstReadQueueEntry Read queue is empty");
    EXPECT_THAT(lines, ElementsAreArray(expected));
}

// A description shows the type in hex and as characters, its name in brackets, the parameters each
// followed by "; ", and the data. For 0x2274 the bytes 0x22 and 0x74 give "t.
TEST_F(ReadQueueTest, EntryDescriptions) {
    GlobalSettings().traceLevel = 3;
    struct Case {
        ReadQueue* entry;
        std::string line;
    };
    // Longer than the 64 characters of data that a description shows, so the last case checks the
    // cut.
    const std::string longData(100, 'd');
    const Case cases[] = {
        {NewEntry(0x4D4F44), "Type: 0x4d4f44: MOD (), \"\" \"\""},
        {NewEntry(0x6D6F64), "Type: 0x6d6f64: od (), \"\" \"\""},
        {NewEntry(0x074C), "Type: 0x74c: \aL (), \"\" \"\""},
        {NewEntry(0x2274, {1, -2, 3}),
         "Type: 0x2274: \"t (width of document), \"1; -2; 3; \" \"\""},
        // 40 counted, 32 stored: the stored ones are shown.
        {NewEntry(0x2974, {7}, 40),
         "Type: 0x2974: )t (control point II), \"7; " + Repeat("0; ", 31) + "\" \"\""},
        {NewEntry(0x2575, {12, 34}), "Type: 0x2575: %u (), \"12; 34; \" \"\""},
        {NewEntry(0x4944, {}, 0, "$MOD$ X;"),
         "Type: 0x4944: ID (module / data ID), \"\" \"$MOD$ X;\""},
        {NewEntry(0x2272, {2}, 0, longData),
         "Type: 0x2272: \"r (MSR track/MICR), \"2; \" \"" + std::string(64, 'd') + "\""},
    };
    for (const Case& c : cases) {
        TraceReadQueueEntry(c.entry, "PrtRead", 3);
        // These entries never enter a queue, so the test frees them itself.
        DeleteReadQueueEntry(c.entry);
    }
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        expected.push_back("Level 3: Norvik PrtRead " + c.line);
    }
    std::vector<std::string> lines;
    for (const std::string& line : Normalized(DebugLines())) {
        if (line.starts_with("Level 3")) {
            lines.push_back(line);
        }
    }
    EXPECT_THAT(lines, ElementsAreArray(expected));
}

// The entry changes hands even when the insertion is refused, so the caller must not free it. Both
// calls leave a warning in the event log.
TEST_F(ReadQueueTest, NullRecordIsRefusedAndTheEntryFreed) {
    InsertReadQueueEntry(nullptr, NewEntry(1, {}, 0, "data"));  // ASan reports a leak otherwise
    DeleteFirstReadQueueEntry(nullptr, true);
    const auto events = EventLines();
    ASSERT_EQ(events.size(), 2u);
    // MatchesRegex compares the whole line; the digits stand for a source line number, which moves
    // whenever the traced code is edited.
    EXPECT_THAT(events[0], ::testing::MatchesRegex(
                               "WARNING\tNorvik\t0x40000001\tInsertReadQueueEntry [0-9]+ Invalid "
                               "handle hPRT \\(NULL\\)"));
    EXPECT_THAT(events[1], ::testing::MatchesRegex(
                               "WARNING\tNorvik\t0x40000001\tDeleteFirstReadQueueEntry [0-9]+ "
                               "Invalid handle hPRT \\(NULL\\)"));
}

// The read thread inserts while a reader takes entries out as PrtRead does.
// With the entry traces switched on, an insertion must not touch an entry
// after giving the queue lock back: the reader may have freed it already.
TEST_F(ReadQueueTest, ConcurrentInsertAndRemove) {
    GlobalSettings().traceLevel = 2;
    // A small capacity lets the producer overrun the reader, so that dropping old entries is
    // exercised along with removal.
    GlobalSettings().maxNoOfReadQueueEntries = 8;
    constexpr DWORD kAnswers = 2000;
    std::thread producer([this] {
        for (DWORD i = 1; i <= kAnswers; ++i) {
            InsertReadQueueEntry(&prt_, NewEntry(0x217A, {static_cast<LONG>(i)}, 0, "x"));
        }
    });
    LONG lastSeen = 0;
    bool ordered = true;
    // The newest answer is never dropped, so number 2000 is sure to arrive and end the loop.
    while (lastSeen < static_cast<LONG>(kAnswers)) {
        {
            std::lock_guard queueLock(prt_.hQueueLock);
            if (prt_.pFirstEntry != nullptr) {
                // Dropped answers leave gaps, so the numbers must rise but need not be
                // consecutive: 9 after 3 is fine, 3 after 9 is not.
                ordered = ordered && prt_.pFirstEntry->alParam[0] > lastSeen;
                lastSeen = prt_.pFirstEntry->alParam[0];
                DeleteFirstReadQueueEntry(&prt_, false);
                continue;
            }
            // The flag is set while the queue lock is still held. Otherwise an insertion could
            // slip in between the empty check and the flag, see no waiting reader and leave the
            // event unset.
            std::lock_guard stateLock(prt_.hStateLock);
            prt_.dwFlags |= kFlagReadWaiting;
        }
        // Both locks are released by now, or the producer could not insert. The limit of 100 ms
        // makes the loop look at the queue again even without a signal.
        prt_.hDataEvent.Wait(100);
        // Both locks are taken in the same order as above, queue before state; opposite orders in
        // two threads could deadlock.
        std::lock_guard queueLock(prt_.hQueueLock);
        std::lock_guard stateLock(prt_.hStateLock);
        prt_.dwFlags &= ~kFlagReadWaiting;
    }
    // After the join no other thread touches the record, so the count can be read without the
    // lock.
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_LE(prt_.dwNoOfEntries, 8u);
}

}  // namespace
}  // namespace norvik
