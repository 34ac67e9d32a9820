/*
 * Feeds a read buffer with answer text in chosen pieces and checks what it keeps between reads,
 * when it completes an answer and when it gives one up. Unparsed text stays in the buffer for the
 * next pass, while finished parameters and data move into the pending answer. Finish comes before
 * the comparison where the last answer may still be held back for a possible continuation. Some
 * tests also read the event lines, because a dropped answer must leave a warning and a normal
 * stream must leave none.
 */
#include "reader/read_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "qtl/testing/answer_feed.h"
#include "qtl/testing/log_capture.h"
#include "reader/answer_parser.h"

namespace norvik {
namespace {

using testing::Answer;
using testing::AnswerFeed;
using ::testing::ElementsAre;
using testing::Stream;

using ReadBufferTest = testing::LogCapture;

// Event-log lines without the source line numbers.
std::vector<std::string> WithoutLineNumbers(const std::vector<std::string>& lines) {
    // Cuts out the number after the word that follows a tab, turning ReadThread 123 Cannot into
    // ReadThread Cannot, so that edits to the source do not break the expected texts.
    static const std::regex lineNumber("(\\t\\S+) \\d+ ");
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        out.push_back(std::regex_replace(line, lineNumber, "$1 "));
    }
    return out;
}

TEST_F(ReadBufferTest, UnconsumedTextIsCarriedToTheStart) {
    struct Case {
        std::string read;
        std::size_t fill;
        std::string carried;
    };
    // Separators decide what can be consumed: in [1;23 the 1 is finished by its semicolon, but 23
    // may still gain digits and stays. $MO stays because it may grow into $MOD$ ELJ.
    const Case cases[] = {
        {Stream("ab<ESC>"), 1, Stream("<ESC>")},
        {Stream("x<ESC>[1;23"), 2, "23"},
        {Stream("<ESC>[1;2!"), 2, "2!"},
        {Stream("<ESC>IDX;$MO"), 3, "$MO"},
        {Stream("<ESC>[5!t<STX>ab"), 0, ""},  // data is consumed as it comes
        {Stream("<ESC>[0!z"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        AnswerFeed feed;
        feed.Read(c.read);
        // Has to stop the test on a mismatch, since the next line reads fill bytes from just
        // before the free space. The carried text ends exactly where that space begins.
        ASSERT_EQ(feed.Buffer().FillLevel(), c.fill);
        EXPECT_EQ(std::string(feed.Buffer().FreeSpace() - c.fill, c.fill), c.carried);
        EXPECT_EQ(feed.Buffer().FreeCapacity(), ReadBuffer::kSize - c.fill);
    }
}

TEST_F(ReadBufferTest, ReadResultStandsWhenThereIsNothingToParse) {
    AnswerFeed feed;
    EXPECT_EQ(feed.Buffer().Process(&feed.Record(), 0, 1460), 1460u);
    EXPECT_EQ(feed.Buffer().Process(&feed.Record(), 0, 0), 0u);
}

TEST_F(ReadBufferTest, UnfinishedHeaderSurvivesQuietReads) {
    for (const std::string& header : {Stream("<ESC>"), Stream("<ESC>I"), Stream("<ESC>MO")}) {
        SCOPED_TRACE(header);
        AnswerFeed feed;
        feed.Read(header);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(feed.Read(""), kParseNeedMore);
        }
        const std::string rest = header == Stream("<ESC>")    ? "[0!z"
                                 : header == Stream("<ESC>I") ? "Da;"
                                                              : "D";
        feed.Read(rest);
        feed.Finish();
        EXPECT_EQ(feed.Answers().size(), 1u);
    }
}

TEST_F(ReadBufferTest, AnswerIsGivenUpAfterSixQuietPasses) {
    AnswerFeed feed;
    feed.Read(Stream("<ESC>[1;2"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(feed.Read(""), kParseNeedMore);
        ASSERT_NE(feed.Buffer().Pending(), nullptr);
    }
    // The sixth quiet pass drops the answer together with the carried 2. The warning therefore
    // lists just the finished parameter 1, and type 0x0 because no final character had come.
    EXPECT_EQ(feed.Read(""), kParseDone);
    EXPECT_EQ(feed.Buffer().Pending(), nullptr);
    EXPECT_EQ(feed.Buffer().FillLevel(), 0u);
    EXPECT_THAT(
        WithoutLineNumbers(EventLines()),
        ElementsAre("WARNING\tNorvik\t0x40000001\tReadThread Cannot read the rest of the "
                    "current command!",
                    "WARNING\tNorvik\t0x40000001\tReadThread Type: 0x0:  (), \"1; \" \"\""));

    // The stream stays usable.
    feed.Read(Stream("<ESC>MOD"));
    // The letters M, O and D are 0x4D, 0x4F and 0x44, packed into the type with the first one
    // highest.
    EXPECT_EQ(feed.Answers(), std::vector<Answer>({Answer{0x4D4F44, {}, 0, ""}}));
}

TEST_F(ReadBufferTest, WholeIdentifierOutlivesAContinuationThatPauses) {
    // The ";" has come; only the start of a possible "$MOD$ ELJ" waits when
    // the line goes quiet. The give-up must queue the identifier, not drop it.
    for (const std::string& tail :
         {std::string("$"), std::string("$MO"), std::string("$MOD$ EL")}) {
        SCOPED_TRACE(tail);
        AnswerFeed feed;
        feed.Read(Stream("<ESC>IDX1;") + tail);
        DWORD result = kParseNeedMore;
        // The limit of ten passes makes a missing give-up fail the check below instead of looping
        // for ever.
        for (int pass = 0; pass < 10 && result == kParseNeedMore; ++pass) {
            result = feed.Read("");
        }
        EXPECT_EQ(result, kParseDone);
        EXPECT_EQ(feed.Buffer().Pending(), nullptr);
        EXPECT_EQ(feed.Buffer().FillLevel(), 0u);
        // The rest of the continuation comes late and is skipped as noise;
        // the next answer is found.
        feed.Read(Stream("D$ ELJ<ESC>[0!z"));
        feed.Finish();
        EXPECT_EQ(feed.Answers(),
                  std::vector<Answer>({Answer{0x4944, {}, 0, "X1;"}, Answer{0x217A, {0}, 1, ""}}));
        EXPECT_TRUE(EventLines().empty());
    }
}

TEST_F(ReadBufferTest, DataPartThatNeverEndsGrowsByTheDeliveredBytesUntilGivenUp) {
    AnswerFeed feed;
    feed.Read(Stream("<ESC>[1!t<STX>"));  // incomplete pass 1
    const std::string tenBytes(10, 'a');
    for (DWORD pass = 2; pass <= ReadBuffer::kMaxIncompletePasses; ++pass) {
        ASSERT_EQ(feed.Read(tenBytes), kParseNeedMore);
        ASSERT_NE(feed.Buffer().Pending(), nullptr);
        // Pass 1 brought no data, so pass 3 leaves 20 bytes. New data does not restart the count
        // of incomplete passes.
        EXPECT_EQ(feed.Buffer().Pending()->dwDataLen, (pass - 1) * 10);
        EXPECT_EQ(feed.Buffer().FillLevel(), 0u);
    }
    EXPECT_EQ(feed.Read(tenBytes), kParseDone);
    EXPECT_EQ(feed.Buffer().Pending(), nullptr);
    const auto events = WithoutLineNumbers(EventLines());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(
        events.front(),
        "WARNING\tNorvik\t0x40000001\tReadThread Cannot read the rest of the current command!");
}

TEST_F(ReadBufferTest, SteadyStreamInSmallReadsLosesNothing) {
    // Every small read ends inside an answer; the give-up count must follow
    // one answer, not the stream, or answers would be dropped every hundred
    // reads.
    std::string stream;
    for (int i = 0; i < 150; ++i) {
        // No answer here ends a read with a completed pass: each is held
        // back until the next byte shows that no data part or continuation
        // follows.
        stream += Stream("<ESC>[") + std::to_string(i) + Stream("!z<ESC>IDm;<ESC>[1;2%u");
    }
    for (std::size_t piece : {1u, 3u, 7u}) {
        SCOPED_TRACE(piece);
        AnswerFeed feed;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            feed.Read(std::string_view(stream).substr(at, piece));
        }
        feed.Finish();
        const auto answers = feed.Answers();
        // 150 rounds of three answers make 450. Index 447 is 3 times 149, the first answer of the
        // last round, whose parameter is the round number.
        ASSERT_EQ(answers.size(), 450u);
        EXPECT_EQ(answers[447].params, std::vector<LONG>{149});
        EXPECT_TRUE(EventLines().empty());
    }
}

TEST_F(ReadBufferTest, NumberThatFillsTheBufferIsDropped) {
    AnswerFeed feed;
    // Digits without a separator cannot be consumed, so they pile up until the buffer is full.
    const std::string number = Stream("<ESC>[") + std::string(1100, '7');
    for (std::size_t at = 0; at < number.size(); at += 100) {
        feed.Read(std::string_view(number).substr(at, 100));
        // A full buffer would leave no room for the next read, so the number must be dropped
        // within the pass that fills it.
        ASSERT_LT(feed.Buffer().FillLevel(), ReadBuffer::kSize);
    }
    EXPECT_EQ(feed.Buffer().Pending(), nullptr);
    const auto events = WithoutLineNumbers(EventLines());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "WARNING\tNorvik\t0x40000001\tReadThread Buffer too small");
    EXPECT_EQ(
        events[1],
        "WARNING\tNorvik\t0x40000001\tReadThread Cannot read the rest of the current command!");

    // The leading !z belongs to the dropped number and must not form an answer; parsing starts
    // again at the next ESC.
    feed.Read(Stream("!z<ESC>[5!z<ESC>USB"));
    feed.Finish();
    EXPECT_EQ(feed.Answers(),
              std::vector<Answer>({Answer{0x217A, {5}, 1, ""}, Answer{0x555342, {}, 0, ""}}));
}

}  // namespace
}  // namespace norvik
