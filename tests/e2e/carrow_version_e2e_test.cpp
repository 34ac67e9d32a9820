// GetQTLVersion through the whole stack: the exact bytes the printer
// receives, the identifiers it returns, the port's speed and the log.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>

#include "carrow_stack.h"
#include "qtl/testing/printer_commands.h"
#include "qtl/text.h"
#include "stack_assertions.h"

namespace carrow::e2e {
namespace {

using namespace qtl::testing;

// The virtual printer's identifiers as it reports them, with the closing ';'.
const std::string kDefaultIdentifiers =
    "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD $MOD$ LOADER 2.01 QTLLD201.FRM "
    "$MOD$ FONT LATIN 1.10 QTLFN110.FNT $MOD$ FONT ASIA 1.00 QTLTB100.TBF "
    "$MOD$ BOOTSTRAP 1.02 QTLBS102.BST $MOD$ FPGA 3.10 QTLFP310.PGA $MOD$ MSR 1.05 QTLMS105.MSR;";

class VersionQuery : public ::testing::Test {
  protected:
    void SetUp() override { std::memset(ids_, 0, sizeof ids_); }
    void Start(const std::vector<std::string>& simArgs = {}) {
        ASSERT_TRUE(stack_.Start(simArgs)) << stack_.Error();
    }
    DWORD Query(const char16_t* printer, char* ids) {
        std::u16string name(printer);
        return Carrow().GetQTLVersion(name.data(), ids);
    }

    Stack stack_;
    char ids_[QTL_VERSION_BUFFER_SIZE];
};

TEST_F(VersionQuery, UsbPortSwitchesWithDigitZeroAndReconnects) {
    Start();
    const unsigned speedBefore = stack_.TerminalSpeed();
    EXPECT_EQ(Query(kUsbPrinter, ids_), 0u);
    EXPECT_TRUE(ReceivedExactly(stack_, kEnterUsb + kAskIdentifiers + kLeave));
    EXPECT_EQ(std::string(ids_), kDefaultIdentifiers);
    // No baud-rate request on USB.
    EXPECT_EQ(stack_.TerminalSpeed(), speedBefore);
    // The acknowledgement came after the host had closed the port and opened
    // it again.
    bool closed = false;
    bool reopened = false;
    for (const auto& entry : stack_.Printer().Transcript()) {
        closed = closed || entry.text == "the host closed the port";
        reopened = reopened || (closed && entry.text == "the host opened the port again");
    }
    EXPECT_TRUE(reopened);
}

TEST_F(VersionQuery, OtherPortsSwitchWithDigitSevenAndGetTheLineBackAfterwards) {
    for (const char16_t* printer : {kComPrinter, kLptPrinter, kLowerUsbPrinter}) {
        SCOPED_TRACE(qtl::Utf16ToUtf8(printer));
        Start();
        const unsigned speedBefore = stack_.TerminalSpeed();
        std::memset(ids_, 0, sizeof ids_);
        EXPECT_EQ(Query(printer, ids_), 0u);
        EXPECT_TRUE(ReceivedExactly(stack_, kEnterOther + kAskIdentifiers + kLeave));
        EXPECT_EQ(std::string(ids_), kDefaultIdentifiers);
        // The 115200 baud of load mode lasts only while the port is claimed:
        // the monitor gives the line back as it found it when the port closes.
        EXPECT_EQ(stack_.TerminalSpeed(), speedBefore);
        stack_.Stop();
    }
}

TEST_F(VersionQuery, PrinterThatNeverAcknowledgesGivesLoadModeFailed) {
    // Unsolicited status answers keep coming, the acknowledgement never does:
    // the query polls its reads out and gives up.
    Start({"--no-answer", "enter", "--status-interval", "200"});
    EXPECT_EQ(Query(kComPrinter, ids_), LDR_LOAD_MODE_FAILED);
    EXPECT_TRUE(ReceivedExactly(stack_, kEnterOther));
    EXPECT_STREQ(ids_, "");
    const std::string log = stack_.NewLog();
    EXPECT_NE(log.find("SwitchLoad The printer is switched into the load mode failed bResult = 0 "
                       "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Please off on the printer \n"), std::string::npos);
}

TEST_F(VersionQuery, StatusAnswersBeforeTheIdentifiersAreDropped) {
    // About ten status answers come before the identifiers: well inside the
    // query's 50 reads even when a loaded machine lets them pile up.
    Start({"--status-interval", "400"});
    EXPECT_EQ(Query(kComPrinter, ids_), 0u);
    EXPECT_EQ(std::string(ids_), kDefaultIdentifiers);
    EXPECT_NE(stack_.NewLog().find("dwType =  0x217a"), std::string::npos);
}

TEST_F(VersionQuery, StatusAnswersEvery50MillisecondsDoNotUseUpTheQuery) {
    // Far more status answers pile up during the query's fixed waits than it
    // makes reads: they do not count against its reads.
    Start({"--status-interval", "50"});
    EXPECT_EQ(Query(kComPrinter, ids_), 0u) << stack_.NewLog();
    EXPECT_EQ(std::string(ids_), kDefaultIdentifiers);
    EXPECT_TRUE(ReceivedExactly(stack_, kEnterOther + kAskIdentifiers + kLeave));
}

TEST_F(VersionQuery, NullBufferStillSwitchesInAndOut) {
    Start();
    EXPECT_EQ(Query(kComPrinter, nullptr), 0u);
    EXPECT_TRUE(ReceivedExactly(stack_, kEnterOther + kAskIdentifiers + kLeave));
    const std::string log = stack_.NewLog();
    EXPECT_NE(log.find(": \tError pVerion == NULL \n"), std::string::npos) << log;
    EXPECT_NE(log.find(": \tGetRelease Error pVerion == NULL \n"), std::string::npos);
}

TEST_F(VersionQuery, LogHoldsEveryStep) {
    Start();
    ASSERT_EQ(Query(kComPrinter, ids_), 0u);
    const std::string log = stack_.NewLog();
    for (const char* line : {
             ": \t GetVersion(..) \n",
             ": \tPRT_BEL_L \n",
             ": \tSwitchLoad: The printer is switched into the load mode Successfully \n",
             ": \tCallPrtRead: ReadData PRT_MOD_ID, pcReadData = $MOD$ QTL7300 FW 1.23",
             ": \tSwitchLoad: The printer returned the identifiers of "
             "all\t\t\t\t\t\t\t\t\tloadware modules Successfully \n",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- log:\n" << log;
    }
}

TEST_F(VersionQuery, ExportedHelloReturns42) {
    EXPECT_EQ(Carrow().fnQTLCarrow(), 42);
}

}  // namespace
}  // namespace carrow::e2e
