// Waiting for one wanted answer among the queued answers.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "answer_read.h"
#include "carrow_test_support.h"
#include "loader.h"
#include "qtl/kernel.h"

namespace carrow::testing {
namespace {

// Each test starts with a loader already connected to the scripted printer. It queues answers or
// sets read results, runs one or more waits, then compares the flag, the recorded calls and the
// log.
class CallPrtReadTest : public CarrowTest {
  protected:
    void SetUp() override {
        // The base step comes first: it puts the printer table in place and resets the scripted
        // printer. Connecting any earlier would meet whatever a former test left behind.
        CarrowTest::SetUp();
        ASSERT_EQ(loader_.ConnectPrinter(kComPrinter), 0u);
        // Whatever connecting recorded has to go, because BrokenLineReleasesTheClaimAndPollsOn
        // compares the complete call list and not just the reads.
        fake::Fake().calls.clear();
    }
    std::vector<std::string> Reads() const { return fake::Fake().CallsOf("PrtRead"); }
    // The read counter of the closing time report.
    int ReportedCount() {
        std::smatch match;
        // The match keeps iterators into this string, so the string needs a name and must live
        // until the count has been taken out.
        const std::string text = LogText();
        static const std::regex report(
            "tag : Time spent at function CallPrtRead = [0-9.]+  nCount = (-?[0-9]+) \n");
        EXPECT_TRUE(std::regex_search(text, match, report)) << text;
        // EXPECT_TRUE lets the function run on when the report is absent, and std::stoi throws on
        // empty text. The -1 avoids that and equals no count that a test expects.
        return match.empty() ? -1 : std::stoi(match[1]);
    }

    CQTLLoader loader_;
    // Starts as neither 0 nor 1, so a test that finds 0 after its first wait knows that
    // CallPrtRead cleared the flag itself.
    BYTE found_ = 0xEE;
};

// Builds the expected reads of one wait: the first with the full wait time, the others with time
// 0. ReadCalls(20000, 2) gives "PrtRead 20000", "PrtRead 0", "PrtRead 0", so `polls` is one less
// than the number of reads.
std::vector<std::string> ReadCalls(DWORD firstWait, int polls) {
    std::vector<std::string> calls{"PrtRead " + std::to_string(firstWait)};
    calls.insert(calls.end(), static_cast<std::size_t>(polls), "PrtRead 0");
    return calls;
}

// A time-out of the first read ends the wait at once, although the count of 80 is untouched. The
// log gives the same code twice, as decimal 258 and as 0x102.
TEST_F(CallPrtReadTest, NoAnswerWithinTheFirstWaitEndsAfterOneRead) {
    EXPECT_EQ(loader_.CallPrtRead(20000, 80, PRT_BEL_L, found_, nullptr, "tag"), WAIT_TIMEOUT);
    EXPECT_EQ(found_, 0);
    EXPECT_EQ(Reads(), ReadCalls(20000, 0));
    EXPECT_TRUE(
        Logged("258: tag : CallPrtRead:PrtRead no more data  dwRet = 0x102 nCount = 0 \n: The wait "
               "timed out."));
    EXPECT_EQ(ReportedCount(), 0);  // the failed read that ended the loop is not counted
}

TEST_F(CallPrtReadTest, AfterTheFirstAnswerOnlyPollsUntilTheCountIsUsedUp) {
    fake::Fake().queue = {fake::Status()};
    EXPECT_EQ(loader_.CallPrtRead(20000, 5, PRT_BEL_L, found_, nullptr, "tag"),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(found_, 0);
    // The status answer does not count: five empty polls follow it.
    EXPECT_EQ(Reads(), ReadCalls(20000, 5));
    EXPECT_TRUE(Logged("tag : CallPrtRead:PrtRead dwRet == PRT_NO_ERROR  dwType =  0x217a \n"));
    // The entry is written before the failed poll is counted: the fifth empty poll logs nCount =
    // 4, and the closing report then says 5.
    EXPECT_TRUE(Logged(
        "259: tag : CallPrtRead:PrtRead no more data  dwRet = 0x103 nCount = 4 \n: No more data "
        "is available."));
    EXPECT_EQ(ReportedCount(), 5);
}

// Empty polls use up the count, dropped answers do not. The first case puts 60 status answers
// ahead of the identifiers with a count of 50; the other two get past one unwanted answer with a
// count of 1.
TEST_F(CallPrtReadTest, AnswersThatCannotBeTheWantedOneDoNotUseUpTheCount) {
    struct Case {
        const char* name;
        int count;
        DWORD wanted;
        std::deque<fake::Answer> queue;
    };
    std::deque<fake::Answer> manyStatusAnswers(60, fake::Status());
    manyStatusAnswers.push_back(fake::ModuleIds("$MOD$ QTL7300 FW 1.23 QTLFW123.MOD"));
    const Case cases[] = {
        {"identifiers behind more status answers than reads", 50, PRT_MOD_ID, manyStatusAnswers},
        {"one read for the ready answer behind a status answer",
         1,
         PRT_READY_TO_LOAD,
         {fake::Status(PRT_CONTROL_POINT), fake::ReadyToLoad()}},
        {"a stale acknowledgement before the ready answer",
         1,
         PRT_READY_TO_LOAD,
         {fake::BelL(), fake::ReadyToLoad(0x6D6F64)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Fake().queue = c.queue;
        EXPECT_EQ(loader_.CallPrtRead(10000, c.count, c.wanted, found_, nullptr, "tag"), 0u);
        EXPECT_EQ(found_, 1);
        EXPECT_TRUE(fake::Fake().queue.empty());
    }
}

TEST_F(CallPrtReadTest, EndlessStatusAnswersEndTheWaitAtItsTimeBound) {
    // A printer that always has another status answer ready.
    fake::Fake().onRead = [] { fake::Fake().queue.push_back(fake::Status()); };
    const DWORD start = GetTickCount();
    // The result is 0 because the reads themselves succeeded, although the wanted answer never
    // came. A caller has to look at the flag as well as the result.
    EXPECT_EQ(loader_.CallPrtRead(100, 5, PRT_MOD_ID, found_, nullptr, "tag"), 0u);
    const DWORD elapsed = GetTickCount() - start;
    fake::Fake().onRead = nullptr;
    EXPECT_EQ(found_, 0);
    // 100 + 5 * 100 = 600 ms at least. There is no upper limit here, so a slow machine cannot fail
    // the test.
    EXPECT_GE(elapsed, 100u + 5u * 100u);  // the first wait and five polls
    EXPECT_EQ(ReportedCount(), 0);         // no read counted
}

TEST_F(CallPrtReadTest, DropsOtherAnswersAndTakesTheWantedOne) {
    struct Case {
        const char* name;
        DWORD wanted;
        std::deque<fake::Answer> queue;
        // Counts every PrtRead of the wait, the first included, which is why ReadCalls is given
        // one less.
        int reads;
        const char* logLine;
    };
    const Case cases[] = {
        {"status answers before the acknowledgement",
         PRT_BEL_L,
         {fake::Status(PRT_GLOBAL_STATUS), fake::Status(PRT_SPECIAL_MESSAGES),
          fake::Status(PRT_CONTROL_POINT_II), fake::BelL()},
         4,
         "PRT_BEL_L \n"},
        {"ready answer while the acknowledgement is wanted",
         PRT_BEL_L,
         {fake::ReadyToLoad(), fake::BelL()},
         2,
         "PRT_BEL_L \n"},
        {"ready as MOD",
         PRT_READY_TO_LOAD,
         {fake::ReadyToLoad(0x4D4F44)},
         1,
         "PRT_READY_TO_LOAD \n"},
        {"ready as FNT",
         PRT_READY_TO_LOAD,
         {fake::ReadyToLoad(0x464E54)},
         1,
         "PRT_READY_TO_LOAD \n"},
        {"ready as mod",
         PRT_READY_TO_LOAD,
         {fake::Status(), fake::ReadyToLoad(0x6D6F64)},
         2,
         "PRT_READY_TO_LOAD \n"},
        {"acknowledgement while identifiers are wanted",
         PRT_MOD_ID,
         {fake::BelL(), fake::ModuleIds("$MOD$ x")},
         3,  // the identifiers carry text: fetched a second time
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Recorded calls add up over the cases, so the list is emptied before each wait.
        fake::Fake().calls.clear();
        fake::Fake().queue = c.queue;
        EXPECT_EQ(loader_.CallPrtRead(20000, 80, c.wanted, found_, nullptr, "tag"), 0u);
        EXPECT_EQ(found_, 1);
        EXPECT_EQ(Reads(), ReadCalls(20000, c.reads - 1));
        EXPECT_TRUE(fake::Fake().queue.empty());
        if (c.logLine != nullptr) {
            // The last entry is the time report that closes the wait; the entry for the accepted
            // answer stands just before it.
            EXPECT_EQ(Entries().at(Entries().size() - 2), c.logLine);
        }
    }
}

TEST_F(CallPrtReadTest, AnswerWithADataPartIsFetchedWholeAndDropped) {
    fake::Fake().queue = {fake::Answer{PRT_CONTROL_POINT, {1, 2, 3, 4}, "control data"},
                          fake::BelL()};
    EXPECT_EQ(loader_.CallPrtRead(20000, 80, PRT_BEL_L, found_, nullptr, "tag"), 0u);
    EXPECT_EQ(found_, 1);
    // 234 on the first read, the same answer again with room, then the BEL L.
    EXPECT_EQ(Reads(), ReadCalls(20000, 2));
}

TEST_F(CallPrtReadTest, IdentifiersAreCopiedAndCutTo299Characters) {
    struct Case {
        std::string text;
        std::string stored;
    };
    // 6 + 400 = 406 characters, of which 299 are kept; the closing NUL takes the last of the 300
    // bytes.
    const std::string longText = "$MOD$ " + std::string(400, 'z');
    const Case cases[] = {
        {"$MOD$ 240101 0100 FW.MOD W32 $MOD$ 240101 0100 FONT.FNT W32",
         "$MOD$ 240101 0100 FW.MOD W32 $MOD$ 240101 0100 FONT.FNT W32"},
        {longText, longText.substr(0, 299)},
    };
    for (const auto& c : cases) {
        // One byte larger than the loader may fill. With '#' everywhere beforehand, a write past
        // the limit would change the last byte.
        char buffer[QTL_VERSION_BUFFER_SIZE + 1];
        std::memset(buffer, '#', sizeof buffer);
        fake::Fake().queue = {fake::ModuleIds(c.text)};
        EXPECT_EQ(loader_.CallPrtRead(20000, 50, PRT_MOD_ID, found_, buffer, "tag"), 0u);
        EXPECT_EQ(found_, 1);
        EXPECT_EQ(std::string(buffer), c.stored);
        EXPECT_EQ(buffer[QTL_VERSION_BUFFER_SIZE], '#');  // nothing past the 300 bytes
        EXPECT_TRUE(Logged("CallPrtRead: ReadData PRT_MOD_ID, pcReadData = " + c.stored + " /n"));
    }
}

// A null buffer only leaves out the copy; the flag is set just as it is with one.
TEST_F(CallPrtReadTest, IdentifiersWithoutABufferAreStillFound) {
    fake::Fake().queue = {fake::ModuleIds("$MOD$ x")};
    EXPECT_EQ(loader_.CallPrtRead(20000, 50, PRT_MOD_ID, found_, nullptr, "tag"), 0u);
    EXPECT_EQ(found_, 1);
}

TEST_F(CallPrtReadTest, SettingsValueEndsTheWaitWhateverWasWanted) {
    // With a buffer: the second parameter as decimal text, found.
    char value[5] = "####";
    fake::Fake().queue = {fake::Answer{PRT_SETTING_VALUE, {17, -42}, {}}, fake::BelL()};
    EXPECT_EQ(loader_.CallPrtRead(100, 20, PRT_SETTING_VALUE, found_, value, "tag", sizeof value),
              0u);
    EXPECT_EQ(found_, 1);
    EXPECT_STREQ(value, "-42");

    // A value too long for the buffer is cut, never written past it.
    char small[5] = "####";
    fake::Fake().queue = {fake::Answer{PRT_SETTING_VALUE, {17, 1234567}, {}}};
    // Of the seven digits four fit in front of the NUL. The size passed last sets this limit.
    loader_.CallPrtRead(100, 20, PRT_SETTING_VALUE, found_, small, "tag", sizeof small);
    EXPECT_STREQ(small, "1234");

    // Without a buffer: the wait ends with the flag clear, the BEL L stays queued.
    fake::Fake().queue = {fake::Answer{PRT_SETTING_VALUE, {17, -42}, {}}, fake::BelL()};
    // The two waits above have recorded reads of their own, which would spoil the count of one
    // below.
    fake::Fake().calls.clear();
    EXPECT_EQ(loader_.CallPrtRead(20000, 80, PRT_BEL_L, found_, nullptr, "tag"), 0u);
    EXPECT_EQ(found_, 0);
    EXPECT_EQ(Reads().size(), 1u);
    EXPECT_EQ(fake::Fake().queue.size(), 1u);
}

// Once the claim is released the later reads give PRT_NOT_CLAIMED, and that becomes the result.
// Each of the three failed reads uses up one of the count of 3. As no answer has arrived, the
// reads keep the full 20000 instead of dropping to 0.
TEST_F(CallPrtReadTest, BrokenLineReleasesTheClaimAndPollsOn) {
    fake::Fake().readResults = {PRT_COMMUNICATION_BROKEN};
    EXPECT_EQ(loader_.CallPrtRead(20000, 3, PRT_BEL_L, found_, nullptr, "tag"), PRT_NOT_CLAIMED);
    EXPECT_EQ(found_, 0);
    EXPECT_EQ(fake::Fake().calls, (std::vector<std::string>{"PrtRead 20000", "PrtRelease",
                                                            "PrtRead 20000", "PrtRead 20000"}));
    EXPECT_TRUE(
        Logged("0x20000003: CallPrtRead: PrtRead PRT_COMMUNICATION_BROKEN dwRet = 0x20000003 \n: "
               "\nCommunication with printer broken (printer offline?)"));
    EXPECT_EQ(ReportedCount(), 3);
}

TEST_F(CallPrtReadTest, FailedSecondFetchEndsTheWait) {
    fake::Fake().queue = {fake::ModuleIds("$MOD$ x")};
    // The second result then makes the repeated fetch fail, which the identifiers need because
    // they carry text.
    fake::Fake().readResults = {0, ERROR_NO_MORE_ITEMS};  // the first read goes to the queue
    EXPECT_EQ(loader_.CallPrtRead(20000, 50, PRT_MOD_ID, found_, nullptr, "tag"),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(found_, 0);
    // The repeated fetch is made with time 0. Its failure is final: no further read follows,
    // although the count was 50.
    EXPECT_EQ(Reads(), ReadCalls(20000, 1));
    EXPECT_TRUE(Logged(
        "259: CallPrtRead  no wait timeout Return value 0x103 \n: No more data is available."));
    EXPECT_EQ(ReportedCount(), 0);
}

// Which answer ends a wait for which wanted type; every other answer is
// dropped and the wait goes on.
TEST(IsWantedAnswerTest, EndsTheWaitOnlyForTheWantedAnswerOrASettingsValue) {
    // The decision needs nothing but the two type numbers, so these cases run without the fixture,
    // the printer or the log.
    struct Case {
        DWORD type;
        DWORD wanted;
        bool ends;
    };
    const Case cases[] = {
        {PRT_BEL_L, PRT_BEL_L, true},
        {PRT_BEL_L, PRT_MOD_ID, false},
        {PRT_MOD_ID, PRT_MOD_ID, true},
        {PRT_MOD_ID, PRT_READY_TO_LOAD, false},
        // The three spellings of readiness.
        {PRT_READY_TO_LOAD, PRT_READY_TO_LOAD, true},
        {0x464E54, PRT_READY_TO_LOAD, true},
        {0x6D6F64, PRT_READY_TO_LOAD, true},
        {0x6D6F64, PRT_BEL_L, false},
        // A settings value ends every wait.
        {PRT_SETTING_VALUE, PRT_SETTING_VALUE, true},
        {PRT_SETTING_VALUE, PRT_BEL_L, true},
        // Status answers never end a wait, not even one that asks for them.
        {PRT_GLOBAL_STATUS, PRT_GLOBAL_STATUS, false},
        {PRT_CONTROL_POINT, PRT_BEL_L, false},
        {PRT_CONTROL_POINT_II, PRT_READY_TO_LOAD, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWantedAnswer(c.type, c.wanted), c.ends)
            << std::hex << "type 0x" << c.type << " wanted 0x" << c.wanted;
    }
}

}  // namespace
}  // namespace carrow::testing
