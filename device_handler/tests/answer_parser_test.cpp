/*
 * Feeds byte streams to the answer parser and compares the answers it queues, whole, cut in two,
 * pass by pass, with failing allocations and by its traces. The stream tests and most allocation
 * tests go through FeedPieces or AnswerFeed, which do the carrying between reads. The others call
 * ProcessCmdString or GetReadCmd themselves and so own the state between passes: the processed
 * count says how many bytes may be dropped, and the pending pointer holds an answer begun but not
 * yet queued. Such an entry is not in the queue, so those tests free it apart from draining the
 * PRT.
 */
#include "reader/answer_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "qtl/testing/answer_feed.h"
#include "qtl/testing/log_capture.h"
#include "reader/read_queue.h"

namespace norvik {
namespace {

using testing::Answer;
using testing::AnswerFeed;
using testing::FeedPieces;
using ::testing::HasSubstr;
using testing::Stream;

// The type code packs the intermediate byte above the final byte: "!z" is 0x21 and 0x7A, hence
// 0x217A. The count is taken before `params` is moved into the answer; read afterwards it could be
// 0.
Answer Control(DWORD type, std::vector<LONG> params, std::string data = "") {
    const auto count = static_cast<DWORD>(params.size());
    return Answer{type, std::move(params), count, std::move(data)};
}
// The type code is made of the letters behind ESC, one byte each: "MOD" gives 0x4D4F44, and BEL
// with "L" gives 0x074C.
Answer Short(DWORD type) {
    return Answer{type, {}, 0, ""};
}
// The data keeps its closing semicolon and, when one follows, the whole continuation text, but not
// the "ID" of the header.
Answer Identifier(std::string data) {
    return Answer{kTypeModuleId, {}, 0, std::move(data)};
}

// The parameter count goes on to 40 while only the first 32 values are stored, so here the count
// and the size of `params` differ. Control() would set both to the same number, which is why this
// answer is built by hand.
Answer FortyParameters() {
    Answer a{0x217A, {}, 40, ""};
    for (LONG i = 1; i <= 32; ++i) {
        a.params.push_back(i);
    }
    return a;
}
// Builds ESC, a bracket and "1;2;...;40!z": a semicolon behind each number but the last, which
// gets the final bytes instead.
std::string FortyParameterStream() {
    std::string s = Stream("<ESC>[");
    for (int i = 1; i <= 40; ++i) {
        s += std::to_string(i) + (i < 40 ? ";" : "!z");
    }
    return s;
}

// ---------------------------------------------------------------------------
// Streams fed whole and split into two reads at every byte position: the
// pending entry and the processed count carried over between the reads must
// give the same answers as the whole stream.

struct StreamCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string stream;
    std::vector<Answer> expected;
};

// Makes a failing test print the case name; without it googletest would fall back to dumping the
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const StreamCase& c) {
    return os << c.name;
}

// Numbers up to 4294967295 are stored as their 32-bit pattern, so 4294867296 becomes -100000 and
// 4294967295 becomes -1; from 4294967296 on they saturate at 2147483647. An empty number counts as
// 0, so even "[!z" has one parameter. Rows with broken or unknown text end with a good answer,
// which shows where parsing resumes: in "[1;x" and "[12" followed by ESC, the ESC itself must not
// be swallowed.
const StreamCase kStreamCases[] = {
    {"StatusWithZero", Stream("<ESC>[0!z"), {Control(0x217A, {0})}},
    {"StatusWithoutDigits", Stream("<ESC>[!z"), {Control(0x217A, {0})}},
    {"ThreeParameters", Stream("<ESC>[1;2;3\"t"), {Control(0x2274, {1, 2, 3})}},
    {"EmptyNumbersCountAsZero", Stream("<ESC>[;07;!z"), {Control(0x217A, {0, 7, 0})}},
    {"NumbersAre32BitPatternsAndSaturateBeyond",
     Stream("<ESC>[99999999999;2147483647;4294867296;4294967295;4294967296#z"),
     {Control(0x237A, {2147483647, 2147483647, -100000, -1, 2147483647})}},
    {"UnnamedType", Stream("<ESC>[12;345%u"), {Control(0x2575, {12, 345})}},
    {"FortyParametersStoreThirtyTwo", FortyParameterStream(), {FortyParameters()}},
    {"DataPart", Stream("<ESC>[5!t<STX>abc<ETX>"), {Control(0x2174, {5}, "abc")}},
    {"EmptyDataPart", Stream("<ESC>[5!t<STX><ETX>"), {Control(0x2174, {5})}},
    {"DataKeepsControlAndZeroBytes",
     Stream("<ESC>[1)t<STX>a<ESC>[<NUL>;b<ETX>"),
     {Control(0x2974, {1}, Stream("a<ESC>[<NUL>;b"))}},
    {"OtherByteBehindFinalMeansNoData", Stream("<ESC>[1!tx<STX>a<ETX>"), {Control(0x2174, {1})}},
    {"Identifier", Stream("<ESC>IDX1;"), {Identifier("X1;")}},
    {"IdentifierWithContinuation",
     Stream("<ESC>ID$MOD$ 230101 1130 QTL7300.MOD;$MOD$ ELJ tail<ESC>[2!z"),
     {Identifier("$MOD$ 230101 1130 QTL7300.MOD;$MOD$ ELJ"), Control(0x217A, {2})}},
    {"IdentifierWithExactlyTheContinuation",
     Stream("<ESC>IDX1;$MOD$ ELJ"),
     {Identifier("X1;$MOD$ ELJ")}},
    {"IdentifierFollowedByDollarAndAnswer",
     Stream("<ESC>IDA;$<ESC>[3!z"),
     {Identifier("A;"), Control(0x217A, {3})}},
    {"IdentifierFollowedByOtherText",
     Stream("<ESC>IDA;$MOX<ESC>MOD"),
     {Identifier("A;"), Short(0x4D4F44)}},
    {"IdentifierDataWithZeroByte", Stream("<ESC>IDa<NUL>b;"), {Identifier(Stream("a<NUL>b;"))}},
    {"AllShortAnswers",
     Stream("<ESC><BEL>L<ESC>MOD<ESC>Mod<ESC>mod<ESC>MIC<ESC>MSR"
            "<ESC>FRM<ESC>Frm<ESC>FNT<ESC>PGA<ESC>USB"),
     {Short(0x074C), Short(0x4D4F44), Short(0x4D6F64), Short(0x6D6F64), Short(0x4D4943),
      Short(0x4D5352), Short(0x46524D), Short(0x46726D), Short(0x464E54), Short(0x504741),
      Short(0x555342)}},
    {"ShortAnswersNeedTheirExactCase",
     Stream("<ESC>MoD<ESC>mOD<ESC>usb<ESC><BEL>l<ESC>IX<ESC>[7!z"),
     {Control(0x217A, {7})}},
    {"BadParameterResumesAtTheBadByte", Stream("<ESC>[1;x<ESC>[4!z"), {Control(0x217A, {4})}},
    {"BadParameterResumesBehindTheBracket", Stream("<ESC>[12<ESC>[2!z"), {Control(0x217A, {2})}},
    {"IntermediateWithoutFinalIsBad", Stream("<ESC>[1!A<ESC>[2!z"), {Control(0x217A, {2})}},
    {"NoiseAndZeroBytesAreSkipped",
     Stream("<NUL><NUL>ab<ETX><NUL><ESC>[9!z<NUL>q"),
     {Control(0x217A, {9})}},
    {"EscFollowedByZeroIsNoAnswer", Stream("<ESC><NUL>[1!z<ESC>USB"), {Short(0x555342)}},
    {"MixedStream",
     Stream("<ESC>[0!z<ESC>[1;2\"z<ESC>IDa;<ESC>MOD<ESC>[3#r<STX>tr<ETX>zz<ESC><BEL>L"),
     {Control(0x217A, {0}), Control(0x227A, {1, 2}), Identifier("a;"), Short(0x4D4F44),
      Control(0x2372, {3}, "tr"), Short(0x074C)}},
};

// LogCapture already is a googletest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StreamTest : public ::testing::WithParamInterface<StreamCase>, public testing::LogCapture {};

// The reference for the split test below: if this one fails too, the fault lies in the parsing and
// not in what is carried between reads.
TEST_P(StreamTest, WholeStream) {
    EXPECT_EQ(FeedPieces({GetParam().stream}), GetParam().expected);
}

// A cut can fall inside a header, a number, the data or the continuation, and each place uses
// another way of carrying the rest over.
TEST_P(StreamTest, SplitIntoTwoReadsAtEveryPosition) {
    const std::string_view stream = GetParam().stream;
    // Runs from 1 to size - 1 so that neither piece is empty: the five bytes of "<ESC>[0!z" give
    // the cuts 1 to 4.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(FeedPieces({stream.substr(0, cut), stream.substr(cut)}), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, StreamTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// One pass: its result, the processed count (what the caller may drop) and
// what stays pending.

struct PassCase {
    const char* name;
    std::string text;
    DWORD result;
    // Bytes from here on must be handed in again with the next read. In "x<ESC>[1;23" it is 5: the
    // parameter 1 is already in the pending entry, but "23" may go on and is parsed again from its
    // first digit.
    std::size_t processed;
    // Counts finished answers only; the pending one is not among them.
    std::size_t queued;
    // An unfinished header needs no entry, because its bytes are not counted as processed and come
    // again. From the first part of a control answer or identifier on, the entry must survive
    // until the next pass.
    bool pending;
};

std::ostream& operator<<(std::ostream& os, const PassCase& c) {
    return os << c.name;
}

// Three results tell the caller how to go on. kParseNeedMore means that the text stops inside an
// answer. kParseMayBeIncomplete means that the answer could end here, but a data part or a
// continuation might still follow. kParseDone and kParseNoAnswer leave nothing to wait for.
// Unfinished data is taken over at once, so "<ESC>[5!t<STX>ab" counts all 8 bytes, while
// "<ESC>IDX;$MO" counts 5 and leaves "$MO" to be compared again.
const PassCase kPassCases[] = {
    {"NoiseOnly", "abc", kParseNoAnswer, 3, 0, false},
    {"EscAtTheEndIsCarried", Stream("ab<ESC>"), kParseNeedMore, 2, 0, false},
    {"UnfinishedIdHeaderIsCarried", Stream("<ESC>I"), kParseNeedMore, 0, 0, false},
    {"UnfinishedLetterHeaderIsCarried", Stream("<ESC>MO"), kParseNeedMore, 0, 0, false},
    {"UnknownHeaderIsSkipped", Stream("<ESC>MoD"), kParseNoAnswer, 4, 0, false},
    {"UnfinishedNumberIsCarried", Stream("x<ESC>[1;23"), kParseNeedMore, 5, 0, true},
    {"IntermediateAtTheEndIsCarried", Stream("<ESC>[1;2!"), kParseNeedMore, 4, 0, true},
    {"FinalAtTheEndMayGetData", Stream("<ESC>[0!z"), kParseMayBeIncomplete, 5, 0, true},
    {"CompleteStatusThenNoise", Stream("<ESC>[0!zq"), kParseNoAnswer, 6, 1, false},
    {"UnfinishedDataIsConsumed", Stream("<ESC>[5!t<STX>ab"), kParseNeedMore, 8, 0, true},
    {"IdentifierAtTheEnd", Stream("<ESC>IDX;"), kParseMayBeIncomplete, 5, 0, true},
    {"StartOfContinuationIsCarried", Stream("<ESC>IDX;$MO"), kParseNeedMore, 5, 0, true},
    {"ContinuationCompletes", Stream("<ESC>IDX;$MOD$ ELJ"), kParseDone, 14, 1, false},
    {"BadParameter", Stream("<ESC>[1;x"), kParseNoAnswer, 5, 0, false},
    {"ShortAnswer", Stream("<ESC>MOD"), kParseDone, 4, 1, false},
    {"ZeroBytesAroundShortAnswer", Stream("<NUL><ESC><BEL>L<NUL>"), kParseNoAnswer, 5, 1, false},
    {"ZeroByteAfterEsc", Stream("<ESC><NUL>"), kParseNoAnswer, 2, 0, false},
};

class PassTest : public ::testing::WithParamInterface<PassCase>, public testing::LogCapture {};

TEST_P(PassTest, ResultProcessedCountAndPendingEntry) {
    const PassCase& c = GetParam();
    PRT prt;
    ReadQueue* pending = nullptr;
    // A start value that no row expects: the pass has to set the count itself, also where the
    // result is 0.
    std::size_t processed = 99;
    EXPECT_EQ(ProcessCmdString(&prt, c.text.data(), c.text.size(), &processed, &pending), c.result);
    EXPECT_EQ(processed, c.processed);
    EXPECT_EQ(prt.dwNoOfEntries, c.queued);
    EXPECT_EQ(pending != nullptr, c.pending);
    DeleteReadQueueEntry(pending);
    testing::DrainQueue(prt);
}

INSTANTIATE_TEST_SUITE_P(Passes, PassTest, ::testing::ValuesIn(kPassCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ParserTest = testing::LogCapture;

// An empty pass is how the caller says that nothing more came. It completes an answer that only
// might have gone on, and must not cut short one that is plainly unfinished.
TEST_F(ParserTest, EmptyPassFinishesWhatCanBeCompleteAndKeepsTheRest) {
    struct Case {
        std::string first;
        DWORD emptyResult;
        bool stillPending;
    };
    const Case cases[] = {
        {Stream("<ESC>[0!z"), kParseDone, false},            // no STX came: complete
        {Stream("<ESC>IDX;"), kParseDone, false},            // no continuation came: complete
        {Stream("<ESC>[5!t<STX>ab"), kParseNeedMore, true},  // ETX still missing
        {Stream("<ESC>[1;2"), kParseNeedMore, true},         // number unfinished
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        PRT prt;
        ReadQueue* pending = nullptr;
        std::size_t processed = 0;
        ProcessCmdString(&prt, c.first.data(), c.first.size(), &processed, &pending);
        // Each first text must leave an entry behind, or the empty pass would have nothing to
        // decide on.
        ASSERT_NE(pending, nullptr);
        EXPECT_EQ(ProcessCmdString(&prt, nullptr, 0, &processed, &pending), c.emptyResult);
        EXPECT_EQ(processed, 0u);
        EXPECT_EQ(pending != nullptr, c.stillPending);
        // The entry is in one place only: still pending with an empty queue, or moved into the
        // queue with the pointer cleared.
        EXPECT_EQ(prt.dwNoOfEntries, c.stillPending ? 0u : 1u);
        DeleteReadQueueEntry(pending);
        testing::DrainQueue(prt);
    }
}

TEST_F(ParserTest, ParserNeverReadsBeyondTheGivenLength) {
    // The bytes behind the length would complete the answer; they must not
    // be looked at (ASan also guards the copy's end).
    const std::string full = Stream("<ESC>[1!z<STX>ab<ETX>");
    // Covers each prefix from the empty one to the whole answer of 9 bytes.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const std::vector<char> exact(full.begin(), full.begin() + static_cast<long>(length));
        PRT prt;
        ReadQueue* pending = nullptr;
        std::size_t processed = 0;
        ProcessCmdString(&prt, exact.data(), exact.size(), &processed, &pending);
        EXPECT_LE(processed, length);
        // Even the first 5 bytes, "<ESC>[1!z", queue nothing although they form a full answer by
        // themselves, because a data part may follow.
        if (length < full.size()) {
            EXPECT_EQ(prt.dwNoOfEntries, 0u) << length;
        }
        DeleteReadQueueEntry(pending);
        testing::DrainQueue(prt);
    }
}

// ---------------------------------------------------------------------------
// Allocation failures.

class AllocationTest : public testing::LogCapture {
  protected:
    // The failer is shared by the whole process. Clearing it here also covers tests that an ASSERT
    // ended early, so later tests do not inherit failing allocations.
    void TearDown() override {
        SetParseAllocationFailer(nullptr);
        testing::LogCapture::TearDown();
    }
};

// Losing the memory for one answer's data must cost that answer alone: the "[2!z" behind it still
// has to arrive.
TEST_F(AllocationTest, FailedDataBufferDropsOnlyThatAnswer) {
    struct Case {
        // Returns true for the allocation that is to fail.
        ParseAllocationFailer failer;
        std::vector<std::string> reads;
    };
    // The first row has all its data in one read and fails at the first buffer. The second gets
    // "ab" stored and fails when "c" from the next read makes the buffer grow.
    const Case cases[] = {
        {[](ParseAllocation a) { return a == ParseAllocation::kFirstData; },
         {Stream("<ESC>[1!t<STX>abc<ETX><ESC>[2!z")}},
        {[](ParseAllocation a) { return a == ParseAllocation::kMoreData; },
         {Stream("<ESC>[1!t<STX>ab"), Stream("c<ETX><ESC>[2!z")}},
    };
    // Both ask for 4 bytes, one more than "abc" has. The second request names the whole grown
    // size, not just the byte added.
    const char* const expectedTexts[] = {"Malloc: not enough memory (4); Error: ",
                                         "Realloc: not enough memory (4); Error: "};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        SetParseAllocationFailer(cases[i].failer);
        AnswerFeed feed;
        for (const std::string& read : cases[i].reads) {
            feed.Read(read);
        }
        feed.Finish();
        EXPECT_EQ(feed.Answers(), std::vector<Answer>{Control(0x217A, {2})});
        const auto events = EventLines();
        ASSERT_FALSE(events.empty());
        // The newest entry is checked, since the log may still hold the one from the round before.
        EXPECT_THAT(events.back(), HasSubstr(expectedTexts[i]));
        EXPECT_THAT(events.back(), ::testing::StartsWith("ERROR\tNorvik\t0x40000001\tGetReadCmd "));
    }
}

// Calls GetReadCmd directly, as ProcessCmdString goes on to the next answer after this failure and
// the code of the single step would not be seen.
TEST_F(AllocationTest, FailedDataBufferGivesResultEight) {
    SetParseAllocationFailer([](ParseAllocation a) { return a == ParseAllocation::kFirstData; });
    PRT prt;
    ReadQueue* pending = nullptr;
    std::size_t position = 0;
    const std::string text = Stream("<ESC>IDabc;xyz");
    EXPECT_EQ(GetReadCmd(&prt, text.data(), text.size(), &position, &pending), kParseNoDataMemory);
    EXPECT_EQ(pending, nullptr);
    EXPECT_EQ(position, 7u);  // the pass goes on behind the dropped data
}

// Unlike a failed data buffer, a failed entry stops the pass at once: neither "[2!z" nor the "MOD"
// behind it is delivered.
TEST_F(AllocationTest, FailedEntryEndsTheReadThread) {
    SetParseAllocationFailer([](ParseAllocation a) { return a == ParseAllocation::kEntry; });
    AnswerFeed feed;
    EXPECT_EQ(feed.Read(Stream("xy<ESC>[2!z<ESC>MOD")), kParseNoEntryMemory);
    EXPECT_EQ(feed.Buffer().Pending(), nullptr);
    EXPECT_TRUE(feed.Answers().empty());
    const std::string expected = "ERROR\tNorvik\t0x40000001\tGetReadCmd %d Not enough memory (" +
                                 std::to_string(sizeof(ReadQueue)) + "); Error: ";
    const auto events = EventLines();
    // One entry proves the stop, since going on to "MOD" would have failed and been reported a
    // second time.
    ASSERT_EQ(events.size(), 1u);
    // The source line number in the entry changes with each edit of the parser, so it is replaced
    // by "%d" before comparing.
    EXPECT_THAT(std::regex_replace(events[0], std::regex(" \\d+ Not"), " %d Not"),
                ::testing::StartsWith(expected));
}

// ---------------------------------------------------------------------------
// Traces: texts and levels.

// The debug lines without their source line numbers, and with addresses as 0x?.
std::vector<std::string> Normalized(const std::vector<std::string>& lines) {
    // Keeps everything up to the label and drops the number behind it: "Norvik GetReadCmd 120
    // Type" becomes "Norvik GetReadCmd Type".
    static const std::regex lineNumber("^(Level \\d: Norvik \\S+) \\d+ ");
    // The closing parenthesis is part of the pattern so that type codes such as 0x2174, which have
    // none behind them, stay readable.
    static const std::regex address("0x[0-9a-f]+\\)");
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        out.push_back(
            std::regex_replace(std::regex_replace(line, lineNumber, "$1 "), address, "0x?)"));
    }
    return out;
}

// The first read has 9 bytes and is fully consumed, its "ab" now being in the pending entry. The
// second pass therefore sees only "c<ETX>" and counts 2.
TEST_F(ParserTest, TracesOfAnAnswerInTwoReads) {
    // The highest level used by the expected lines; a lower one would drop the bookkeeping lines.
    GlobalSettings().traceLevel = 5;
    PRT prt;
    ReadQueue* pending = nullptr;
    std::size_t processed = 0;
    const std::string first = Stream("z<ESC>[5!t<STX>ab");
    ASSERT_EQ(ProcessCmdString(&prt, first.data(), first.size(), &processed, &pending),
              kParseNeedMore);
    const std::string second = Stream("c<ETX>");
    ASSERT_EQ(ProcessCmdString(&prt, second.data(), second.size(), &processed, &pending),
              kParseDone);
    testing::DrainQueue(prt);

    const std::vector<std::string> expected = {
        "Level 4: Norvik ProcessCmdString ProcessCmdString: \"" + first + "\"",
        "Level 5: Norvik ProcessCmdString Processed number of byte: 0, next part of command "
        "string: \"" +
            first + "\"",
        "Level 4: Norvik GetReadCmd " + std::to_string(sizeof(ReadQueue)) +
            " bytes allocated for struct ReadQueue (address 0x?).",
        "Level 4: Norvik GetReadCmd Type 0x2174",
        "Level 4: Norvik GetReadCmd Param[0]: 5",
        "Level 4: Norvik GetReadCmd Insufficant command",
        "Level 5: Norvik ProcessCmdString Return code of GetReadCmd(): 24, new processed number "
        "of byte: 9, new next part of command string: \"\"",
        "Level 5: Norvik ProcessCmdString We have to read more to get all of the last command",
        "Level 4: Norvik ProcessCmdString ProcessCmdString: \"" + second + "\"",
        "Level 5: Norvik ProcessCmdString Processed number of byte: 0, next part of command "
        "string: \"" +
            second + "\"",
        "Level 5: Norvik GetReadCmd Command complete. Add entry at the end of the read queue",
        "Level 2: Norvik InsertReadQueueEntry Read queue is empty",
        "Level 2: Norvik InsertReadQueueEntry Type: 0x2174: !t (control point), \"5; \" \"abc\"",
        "Level 2: Norvik InsertReadQueueEntry Read queue 0x?",
        "Level 5: Norvik ProcessCmdString Return code of GetReadCmd(): 0, new processed number "
        "of byte: 2, new next part of command string: \"\"",
    };
    auto lines = Normalized(DebugLines());
    // The insertion line carries two addresses; keep its start.
    for (std::string& line : lines) {
        if (line.starts_with("Level 2: Norvik InsertReadQueueEntry Read queue 0x")) {
            line = "Level 2: Norvik InsertReadQueueEntry Read queue 0x?";
        }
    }
    // Names each missing line on failure. Further lines are allowed, but this check says nothing
    // about order.
    EXPECT_THAT(lines, ::testing::IsSupersetOf(expected));
    // Within one pass they come in the parser's order.
    std::size_t next = 0;
    // Walks the log once and moves on whenever the next expected line turns up, skipping the lines
    // between. All are found in order exactly when `next` reaches the end.
    for (const std::string& line : lines) {
        if (next < expected.size() && line == expected[next]) {
            ++next;
        }
    }
    // The message is built only on failure; `next` is then below the size, so the index is in
    // range.
    EXPECT_EQ(next, expected.size()) << "out of order at: " << expected[next];
}

TEST_F(ParserTest, TracesOfSkippedAndBadText) {
    GlobalSettings().traceLevel = 4;
    struct Case {
        std::string text;
        std::string line;
    };
    // Each row names one line its text must cause. For "[1;22" the quoted rest is just "22", the
    // part that will be parsed again.
    const Case cases[] = {
        {Stream("<ESC>MO"),
         "Level 4: Norvik GetReadCmd Insufficant command \"" + Stream("<ESC>MO") + "\""},
        {Stream("<ESC>Mx"),
         "Level 4: Norvik GetReadCmd No command in command string\"" + Stream("<ESC>Mx") + "\""},
        {Stream("<ESC>[1;x"),
         "Level 4: Norvik GetReadCmd Bad command. Free read queue entry (0x?)"},
        {Stream("<ESC>[1;22"), "Level 4: Norvik GetReadCmd Insufficant command \"22\""},
        {Stream("<ESC>IDx;"), "Level 4: Norvik GetReadCmd ESC ID command may be incomplete"},
        {Stream("<ESC>[3!t"), "Level 4: Norvik GetReadCmd Param[0]: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PRT prt;
        ReadQueue* pending = nullptr;
        std::size_t processed = 0;
        ProcessCmdString(&prt, c.text.data(), c.text.size(), &processed, &pending);
        EXPECT_THAT(Normalized(DebugLines()), ::testing::Contains(c.line));
        // None of these texts completes an answer, so a pending entry is all there can be to free.
        DeleteReadQueueEntry(pending);
    }
    // Bad input is no error worth an event-log entry.
    EXPECT_TRUE(EventLines().empty());
}

}  // namespace
}  // namespace norvik
