// The port kind, switching load mode in and out, and the identifier query.
#include <gtest/gtest.h>

#include <cstring>

#include "carrow_test_support.h"
#include "loader.h"

namespace carrow::testing {
namespace {

// gtest builds a new fixture object for each test, so every test starts with its own loader_.
// Tests that loop over cases share that one loader and have to disconnect it at the end of each
// round.
class LoadModeTest : public CarrowTest {
  protected:
    // Leaves the loader connected with an empty call record, so tests can compare the record with
    // just the calls of the method under test. The ASSERT inside returns from this helper only:
    // after a failed connect the test records the failure and still runs on.
    void Connect(const char16_t* printer) {
        ASSERT_EQ(loader_.ConnectPrinter(printer), 0u);
        // Drops the open and claim calls that connecting has recorded. Replies and results
        // scripted before Connect are not touched by this line.
        fake::Fake().calls.clear();
    }
    CQTLLoader loader_;
};

// No Connect comes first: the kind is worked out from the printer name alone. A printer without a
// port, an unknown name and null give PORT_OTHER rather than an error, so callers get a usable
// kind in every case here.
TEST_F(LoadModeTest, PortKindFromTheFirstThreeLettersOfThePortName) {
    const std::pair<const char16_t*, DWORD> cases[] = {
        {kUsbPrinter, PORT_USB},        {kComPrinter, PORT_COM},          {kLptPrinter, PORT_OTHER},
        {kLowerUsbPrinter, PORT_OTHER},  // case-sensitive
        {kNoPortPrinter, PORT_OTHER},   {u"No such printer", PORT_OTHER}, {nullptr, PORT_OTHER},
    };
    for (const auto& [printer, kind] : cases) {
        EXPECT_EQ(loader_.GetPortKind(printer), kind)
            << (printer ? qtl::Utf16ToUtf8(printer) : "null");
    }
}

TEST_F(LoadModeTest, EnteringUsesTheCommandAndPathOfThePortKind) {
    struct Case {
        const char16_t* printer;
        std::vector<std::string> calls;
    };
    // The path shared by every port kind but USB: write the command, set the baud rate through
    // PrtIoCtlW, then wait for the acknowledgement on the same handle. The USB command ends in 30
    // instead of 37.
    const std::vector<std::string> serialPath{"PrtWrite 1B 07 4C 37", "PrtIoCtlW 1B0004 115200",
                                              "PrtRead 20000"};
    const Case cases[] = {
        // USB: the printer drops off the bus, so the handle is closed and
        // the printer connected anew; no baud rate.
        {kUsbPrinter,
         {"PrtWrite 1B 07 4C 30", "PrtClose", "PrtOpenW", "PrtClaim 10000", "PrtRead 20000"}},
        {kComPrinter, serialPath},
        {kLptPrinter, serialPath},
        {kLowerUsbPrinter, serialPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qtl::Utf16ToUtf8(c.printer));
        fake::Reset();
        // The reply is tied to the first three bytes, 1B 07 4C, so it answers both the USB command
        // (1B 07 4C 30) and the other one (1B 07 4C 37).
        fake::Fake().ReplyTo("\x1B\x07L", {fake::BelL()});
        Connect(c.printer);
        EXPECT_EQ(loader_.SwitchLoad(true, c.printer), 0u);
        EXPECT_EQ(fake::Fake().calls, c.calls);
        EXPECT_EQ(Status(), u"Switch to loader mode");
        EXPECT_EQ(Entries().back(),
                  "SwitchLoad: The printer is switched into the load mode Successfully \n");
        // The next round connects the same loader_ again, so this round's connection must be given
        // up first.
        loader_.DisconnectPrinter();
    }
}

// Leaving needs neither a baud rate nor a reconnect here: one write, then one read that waits up
// to 20000 for the acknowledgement.
TEST_F(LoadModeTest, LeavingWritesTheLeaveCommandAndWaitsForTheAcknowledgement) {
    fake::Fake().ReplyTo(kLeave, {fake::BelL()});
    Connect(kComPrinter);
    EXPECT_EQ(loader_.SwitchLoad(false, kComPrinter), 0u);
    EXPECT_EQ(fake::Fake().calls, (std::vector<std::string>{"PrtWrite 1B 07 45", "PrtRead 20000"}));
    EXPECT_EQ(Status(), u"Exit loader mode");
}

TEST_F(LoadModeTest, ReadyAnswerWithoutAcknowledgementFailsAfterThepolls) {
    fake::Fake().ReplyTo(kEnterOther, {fake::ReadyToLoad()});
    Connect(kComPrinter);
    EXPECT_EQ(loader_.SwitchLoad(true, kComPrinter), LDR_LOAD_MODE_FAILED);
    // The ready answer cannot be the acknowledgement: it does not count, and
    // 80 empty polls follow it.
    const auto reads = fake::Fake().CallsOf("PrtRead");
    // 1 read that takes the ready answer plus 80 empty polls make 81. Only the first waits
    // (20000); the polls return at once (0), so reads[80] is the last of them.
    ASSERT_EQ(reads.size(), 81u);
    EXPECT_EQ(reads[0], "PrtRead 20000");
    EXPECT_EQ(reads[80], "PrtRead 0");
    const auto entries = Entries();
    // Must stop the test when it fails: with fewer than two entries, the unsigned entries.size() -
    // 2 below would wrap round to a huge index.
    ASSERT_GE(entries.size(), 2u);
    // The log and the caller get different codes: the entry carries 259 from the last empty read,
    // while SwitchLoad returns LDR_LOAD_MODE_FAILED.
    EXPECT_EQ(entries[entries.size() - 2],
              "259: SwitchLoad The printer is switched into the load mode failed bResult = 0 "
              "\n: No more data is available.");
    EXPECT_EQ(entries.back(), "259: Please off on the printer \n: No more data is available.");
}

TEST_F(LoadModeTest, FailedCommandWritesAreReturnedWithoutReport) {
    for (bool enter : {true, false}) {
        fake::Reset();
        Connect(kComPrinter);
        // Set after Connect, so the scripted failure meets the mode command and nothing earlier.
        // Its code 21 must come back unchanged, and no read may follow a command that was not
        // written.
        fake::Fake().writeResponses = {{21, 0}};
        // Comparing counts works whatever the log already holds from the earlier round.
        const std::size_t entriesBefore = Entries().size();
        EXPECT_EQ(loader_.SwitchLoad(enter, kComPrinter), 21u);
        EXPECT_EQ(fake::Fake().CountOf("PrtRead"), 0);
        EXPECT_EQ(Entries().size(), entriesBefore);
        loader_.DisconnectPrinter();
    }
}

TEST_F(LoadModeTest, UsbReconnectFailureIsReported) {
    Connect(kUsbPrinter);
    // Set after Connect, so the first open succeeds and 1801 hits the second one, which SwitchLoad
    // makes after closing the USB handle. The null handle checked below shows that the closed one
    // is not kept.
    fake::Fake().openResults = {1801};
    EXPECT_EQ(loader_.SwitchLoad(true, kUsbPrinter), 1801u);
    EXPECT_EQ(Entries().back(),
              "1801: SwitchLoad error in opening printer \n: The printer name is not valid: no "
              "such printer is installed.");
    EXPECT_EQ(loader_.m_PrtHandle, nullptr);
}

// Sends the same bytes as SwitchLoad(false, ...) but does not read the acknowledgement: the write
// is the only call, and no reply is scripted. Callers that need to know that the printer has left
// load mode must use SwitchLoad.
TEST_F(LoadModeTest, ExitLoadModeOnlyWritesTheLeaveCommand) {
    Connect(kComPrinter);
    EXPECT_EQ(loader_.ExitLoadMode(), 0u);
    EXPECT_EQ(fake::Fake().calls, std::vector<std::string>{"PrtWrite 1B 07 45"});
    EXPECT_EQ(Status(), u"Exit loader mode");
}

// The buffer is zeroed before each test, so an empty string afterwards proves that a failed query
// wrote no text at its start.
class GetReleaseTest : public LoadModeTest {
  protected:
    void SetUp() override {
        // This override replaces the inherited SetUp, so the base preparation runs only because it
        // is called here.
        LoadModeTest::SetUp();
        std::memset(ids_, 0, sizeof ids_);
    }
    char ids_[QTL_VERSION_BUFFER_SIZE];
};

// A status answer ahead of the identifiers is passed over and the query reads on. The first read
// waits up to 10000, half the wait for a mode switch.
TEST_F(GetReleaseTest, IdentifiersAfterAStatusAnswerAreTaken) {
    fake::Fake().ReplyTo(kAskIdentifiers, {fake::Status(), fake::ModuleIds("$MOD$ A $MOD$ B")});
    Connect(kComPrinter);
    EXPECT_EQ(loader_.GetRelease(ids_), 0u);
    EXPECT_STREQ(ids_, "$MOD$ A $MOD$ B");
    EXPECT_EQ(fake::Fake().CallsOf("PrtWrite"), std::vector<std::string>{"PrtWrite 1B 49 44"});
    EXPECT_EQ(fake::Fake().CallsOf("PrtRead").front(), "PrtRead 10000");
    EXPECT_EQ(Entries().back(),
              "SwitchLoad: The printer returned the identifiers of all\t\t\t\t\t\t\t\t\tloadware "
              "modules Successfully \n");
}

// The result tells a silent printer from a talking one: no answer at all gives 258 (WAIT_TIMEOUT),
// while status answers with nothing behind them give 259 (ERROR_NO_MORE_ITEMS).
TEST_F(GetReleaseTest, MissingIdentifiersAreAFailure) {
    struct Case {
        const char* name;
        std::vector<fake::Answer> answers;
        DWORD result;
        const char* report;
    };
    const Case cases[] = {
        {"no answer at all",
         {},
         WAIT_TIMEOUT,
         "258: GetRelease The printer returned the identifiers of\t\t\t\t\tall loadware modules "
         "failed bResult = 0 \n: The wait timed out."},
        {"only a status answer",
         {fake::Status()},
         ERROR_NO_MORE_ITEMS,
         "259: GetRelease The printer returned the identifiers of\t\t\t\t\tall loadware modules "
         "failed bResult = 0 \n: No more data is available."},
        // Status answers do not use up the reads: the empty polls behind them do.
        {"fifty status answers", std::vector<fake::Answer>(50, fake::Status()), ERROR_NO_MORE_ITEMS,
         "259: GetRelease The printer returned the identifiers of\t\t\t\t\tall loadware modules "
         "failed bResult = 0 \n: No more data is available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::Fake().ReplyTo(kAskIdentifiers, c.answers);
        Connect(kComPrinter);
        EXPECT_EQ(loader_.GetRelease(ids_), c.result);
        // ids_ is not cleared between the rounds, so this also holds only if no earlier case has
        // left text in it.
        EXPECT_STREQ(ids_, "");
        EXPECT_EQ(Entries().back(), c.report);
        loader_.DisconnectPrinter();
    }
}

// A zero byte inside the answer would cut the identifiers short and leave
// the later modules out without a word: it is no success.
TEST_F(GetReleaseTest, IdentifiersCutShortByAZeroByteAreAFailure) {
    fake::Fake().ReplyTo(kAskIdentifiers, {fake::ModuleIds(std::string("$MOD$ A\0$FRM$ B", 15))});
    Connect(kComPrinter);
    EXPECT_EQ(loader_.GetRelease(ids_), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_STREQ(ids_, "");
}

TEST_F(GetReleaseTest, StatusAnswersWithoutEndAreAFailureAtTheTimeBound) {
    // The wait ends on its time bound with a last read that succeeded; the
    // identifiers did not come all the same.
    fake::Fake().onRead = [] { fake::Fake().queue.push_back(fake::Status()); };
    Connect(kComPrinter);
    EXPECT_EQ(loader_.GetRelease(ids_), WAIT_TIMEOUT);
    fake::Fake().onRead = nullptr;
    EXPECT_STREQ(ids_, "");
    // Unlike the entries of the cases above, this one has no leading code and no system text,
    // because the last read succeeded. WAIT_TIMEOUT shows in the return value only.
    EXPECT_EQ(Entries().back(),
              "GetRelease The printer returned the identifiers of\t\t\t\t\tall loadware modules "
              "failed bResult = 0 \n");
}

// A null buffer is logged but does not stop the query: the request is written once, and the empty
// queue shows that the answer was read and not left for the next command to find.
TEST_F(GetReleaseTest, NullBufferStillAsksAndWaits) {
    fake::Fake().ReplyTo(kAskIdentifiers, {fake::ModuleIds("$MOD$ A")});
    Connect(kComPrinter);
    EXPECT_EQ(loader_.GetRelease(nullptr), 0u);
    EXPECT_EQ(Entries().front(), "GetRelease Error pVerion == NULL \n");
    EXPECT_EQ(fake::Fake().CountOf("PrtWrite 1B 49 44"), 1);
    EXPECT_TRUE(fake::Fake().queue.empty());
}

TEST_F(GetReleaseTest, FailedRequestIsReportedAndReturned) {
    Connect(kComPrinter);
    fake::Fake().writeResponses = {{PRT_COMMUNICATION_BROKEN, 0}};
    EXPECT_EQ(loader_.GetRelease(ids_), PRT_COMMUNICATION_BROKEN);
    // The same code appears twice, in hexadecimal and in decimal: 0x20000003 is 536870912 + 3 =
    // 536870915.
    EXPECT_EQ(Entries().back(),
              "0x20000003: GetRelease PrtWrite return: dwRet =  536870915 \n: \nCommunication "
              "with printer broken (printer offline?)");
    EXPECT_EQ(fake::Fake().CountOf("PrtRead"), 0);
}

}  // namespace
}  // namespace carrow::testing
