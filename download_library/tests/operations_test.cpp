// The three operations behind the exports: calling order, cleanup, status
// texts, refused types and escaping exceptions.
#include "operations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "carrow_test_support.h"
#include "download_stream.h"
#include "loader_factory.h"

namespace carrow::testing {
namespace {

const std::string kIds = "$MOD$ 240101 0100 FW.MOD W32 $MOD$ 240101 0100 LOADER.FRM W32";

// The operations connect, work and clean up by themselves, so these tests own no loader: they
// script the fake printer, run one operation and examine what it received and what state is left
// behind.
class OperationsTest : public CarrowTest {
  protected:
    void SetUp() override {
        CarrowTest::SetUp();
        std::memset(ids_, 0, sizeof ids_);
    }
    // A printer that acknowledges every load-mode switch, is ready for every
    // load command and reports its identifiers after a file and on request.
    static void WellBehavedPrinter() {
        fake::Printer& printer = fake::Fake();
        printer.ReplyTo("\x1B\x07L", {fake::BelL()});
        printer.ReplyTo(kLeave, {fake::BelL()});
        printer.ReplyTo(kAskIdentifiers, {fake::ModuleIds(kIds)});
        // "\x1B" stands apart from Frm and FNT because F is a hexadecimal digit and would be read
        // as part of the escape. M and P are not, so the other commands can be written in one
        // piece.
        for (const char* command : {"\x1BMod",
                                    "\x1B"
                                    "Frm",
                                    "\x1B"
                                    "FNT",
                                    "\x1BPGA", "\x1BMSR"}) {
            printer.ReplyTo(command, {fake::ReadyToLoad(), fake::ModuleIds(kIds)});
        }
    }
    // Everything is back in its state between calls.
    static void ExpectCleanedUp() {
        EXPECT_EQ(LoaderFactory().Loader(), nullptr);
        EXPECT_FALSE(DownloadFile().IsOpen());
        EXPECT_FALSE(fake::Fake().opened);
    }
    // Tells commands from file data by length alone: the load command, the longest one expected
    // here, has 7 bytes. It works only while the blocks of the test file are longer than 8 bytes;
    // a shorter block would be listed as a command.
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const auto& write : fake::Fake().writes) {
            if (write.size() <= 8) {
                out.push_back(fake::Hex(write));
            }
        }
        return out;
    }

    char ids_[QTL_VERSION_BUFFER_SIZE];
};

TEST_F(OperationsTest, RefusedTypesTouchNoPrinter) {
    // Values outside the accepted types, below, between and above them, are cast in as a caller of
    // the exports could pass them. The refusal has to come before connecting, hence the empty call
    // record.
    for (int type : {0, 5, 9, -1}) {
        SCOPED_TRACE(type);
        const auto dlType = static_cast<DLFileType>(type);
        const std::u16string file = MakeFile("f.mod", 10);
        EXPECT_EQ(RunDownload(kUsbPrinter, file.c_str(), dlType, ids_), LDR_INVALID_TYPE);
        EXPECT_EQ(RunLoadSettings(kUsbPrinter, u"", u"ref", u"out", dlType, IniHeader{}),
                  LDR_INVALID_TYPE);
        EXPECT_TRUE(fake::Fake().calls.empty());
        const auto entries = Entries();
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[entries.size() - 2], "\n Download(...) invalid download type");
        EXPECT_EQ(entries.back(),
                  "\n Download(...) invalid download type type =  " + std::to_string(type) + " \n");
        ExpectCleanedUp();
    }
}

// The file is opened after connecting but before the mode switch. A missing file therefore costs
// an open, a claim and a close, and the printer never receives a command that it would have to be
// brought back from.
TEST_F(OperationsTest, DownloadOfAMissingFileClosesThePrinterBeforeLoadMode) {
    WellBehavedPrinter();
    EXPECT_EQ(RunDownload(kUsbPrinter, u"/nonexistent/fw.mod", DL_MOD, ids_), LDR_OPEN_FILE_FAILED);
    EXPECT_EQ(fake::Fake().calls,
              (std::vector<std::string>{"PrtOpenW", "PrtClaim 10000", "PrtClose"}));
    ExpectCleanedUp();
}

// Error 1801 is not retried: there is one open, and no close, since no handle was obtained. The
// loader must be released on this early way out too.
TEST_F(OperationsTest, DownloadThatCannotConnectReleasesTheLoader) {
    fake::Fake().openResults = {1801};
    const std::u16string file = MakeFile("f.mod", 10);
    EXPECT_EQ(RunDownload(kUsbPrinter, file.c_str(), DL_MOD, ids_), 1801u);
    EXPECT_EQ(fake::Fake().calls, std::vector<std::string>{"PrtOpenW"});
    ExpectCleanedUp();
}

// Over USB a .MOD download sends 1B 07 45 twice, and the second one replaces the final status with
// "Exit loader mode". Over COM it is sent once and "Download completed" stays. The .FRM download
// sends none, even over USB.
TEST_F(OperationsTest, DownloadLeavesLoadModeOnceMoreOnlyOverUsbAndNotForTheLoader) {
    struct Case {
        const char* name;
        DLFileType type;
        const char16_t* printer;
        std::vector<std::string> commands;
        std::u16string finalStatus;
    };
    const Case cases[] = {
        {".MOD over USB",
         DL_MOD,
         kUsbPrinter,
         {"1B 07 4C 30", "1B 4D 6F 64 20 01 00", "1B 07 45", "1B 07 45"},
         u"Exit loader mode"},
        {".MOD over COM",
         DL_MOD,
         kComPrinter,
         {"1B 07 4C 37", "1B 4D 6F 64 20 01 00", "1B 07 45"},
         u"Download completed"},
        {".FRM over USB",
         DL_FRM,
         kUsbPrinter,
         {"1B 07 4C 30", "1B 46 72 6D 20 01 00"},
         u"Download completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        // Reset comes first in each round, so the replies have to be scripted again after it.
        WellBehavedPrinter();
        // Without this, identifiers left by the previous round would satisfy the check below even
        // if this download returned none.
        std::memset(ids_, 0, sizeof ids_);
        const std::u16string file = MakeFile("file.bin", 300);
        EXPECT_EQ(RunDownload(c.printer, file.c_str(), c.type, ids_), 0u);
        EXPECT_EQ(Commands(), c.commands);
        EXPECT_STREQ(ids_, kIds.c_str());
        EXPECT_EQ(Status(), c.finalStatus);
        ExpectCleanedUp();
    }
}

// "Download completed" is missing from the trail because it is set after the last printer call.
// The leave command of a .MOD download over COM adds no "Exit loader mode" text either.
TEST_F(OperationsTest, DownloadPublishesTheStatusTextsInOrder) {
    WellBehavedPrinter();
    const std::u16string file = MakeFile("file.bin", 300);
    EXPECT_EQ(RunDownload(kComPrinter, file.c_str(), DL_MOD, ids_), 0u);
    // As the printer layer saw them, and the text the download ended with.
    EXPECT_EQ(fake::Fake().statusTrail,
              (std::vector<std::u16string>{u"Switch to loader mode", u"Reading binary file ... ",
                                           u"Downloading ...", u"Completing ....."}));
    EXPECT_EQ(Status(), u"Download completed");
}

TEST_F(OperationsTest, VersionQueryOverUsb) {
    WellBehavedPrinter();
    EXPECT_EQ(RunVersionQuery(kUsbPrinter, ids_), 0u);
    // received joins all written bytes, so one comparison checks the commands, their order and
    // that nothing else was sent.
    EXPECT_EQ(fake::Fake().received, kEnterUsb + kAskIdentifiers + kLeave);
    EXPECT_EQ(fake::Fake().CallsOf("PrtOpenW").size(), 2u);  // reconnected after the switch
    EXPECT_STREQ(ids_, kIds.c_str());
    EXPECT_EQ(Entries().front(), " GetVersion(..) \n");
    ExpectCleanedUp();
}

// A missing buffer does not shorten the sequence: the printer still enters load mode, is asked and
// leaves again, and the result is 0. The null is logged twice, first by the query itself and then
// by GetRelease.
TEST_F(OperationsTest, VersionQueryWithoutBufferStillSwitchesInAndOut) {
    WellBehavedPrinter();
    EXPECT_EQ(RunVersionQuery(kComPrinter, nullptr), 0u);
    EXPECT_EQ(fake::Fake().received, kEnterOther + kAskIdentifiers + kLeave);
    const auto entries = Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0], "Error pVerion == NULL \n");
    EXPECT_EQ(entries[1], " GetVersion(..) \n");
    EXPECT_TRUE(Logged("GetRelease Error pVerion == NULL \n"));
}

// Once the printer is in its load mode it is told to leave it, whatever
// failed after that.
TEST_F(OperationsTest, VersionQueryStopsAtTheFirstFailingStepAndLeavesTheLoadMode) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<fake::Answer>>> replies;
        DWORD result;
        std::string received;
    };
    const Case cases[] = {
        {"no acknowledgement", {}, LDR_LOAD_MODE_FAILED, kEnterOther},
        {"no identifiers",
         {{"\x1B\x07L", {fake::BelL()}}},
         WAIT_TIMEOUT,
         kEnterOther + kAskIdentifiers + kLeave},
        {"only status answers instead of identifiers",
         {{"\x1B\x07L", {fake::BelL()}},
          {kAskIdentifiers, std::vector<fake::Answer>(50, fake::Status())}},
         ERROR_NO_MORE_ITEMS,
         kEnterOther + kAskIdentifiers + kLeave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        for (const auto& [prefix, answers] : c.replies) {
            fake::Fake().ReplyTo(prefix, answers);
        }
        EXPECT_EQ(RunVersionQuery(kComPrinter, ids_), c.result);
        EXPECT_EQ(fake::Fake().received, c.received);
        EXPECT_EQ(fake::Fake().calls.back(), "PrtClose");
        ExpectCleanedUp();
    }
}

// ERROR_NOT_READY is retried, unlike 1801: five opens are made before the error is returned.
TEST_F(OperationsTest, VersionQueryThatCannotConnect) {
    fake::Fake().openResults.assign(5, ERROR_NOT_READY);
    EXPECT_EQ(RunVersionQuery(kComPrinter, ids_), ERROR_NOT_READY);
    EXPECT_EQ(fake::Fake().calls, std::vector<std::string>(5, "PrtOpenW"));
    ExpectCleanedUp();
}

TEST_F(OperationsTest, LogIsCompleteAfterEveryOperation) {
    WellBehavedPrinter();
    // The result is ignored on purpose, as only the log matters here. The operation has to flush
    // before it returns, or the entry could still sit in the stream's buffer.
    RunVersionQuery(kComPrinter, ids_);
    // Read the file itself, without flushing the stream first.
    EXPECT_NE(ReadFileText(folder_ / "Carrow.log").find(" GetVersion(..) \n"), std::string::npos);
}

// Null and an empty name are treated alike and give 1, with the status left at the connecting
// text. In all three cases the printer is opened, claimed and closed without receiving a byte.
TEST_F(OperationsTest, SettingsWithoutSettingsLoaderDoNothingButConnect) {
    struct Case {
        const char16_t* toSend;
        DWORD result;
        std::u16string status;
    };
    const Case cases[] = {
        {nullptr, 1, u"Accessing Printer ..."},
        {u"", 1, u"Accessing Printer ..."},
        {u"settings.ini", 0, u"Printer Setting Write Success!!"},
    };
    for (const auto& c : cases) {
        fake::Reset();
        EXPECT_EQ(
            RunLoadSettings(kComPrinter, c.toSend, u"ref.ref", u"out.ini", DL_MOD, IniHeader{}),
            c.result);
        EXPECT_EQ(Status(), c.status);
        EXPECT_TRUE(fake::Fake().received.empty());
        EXPECT_EQ(fake::Fake().calls,
                  (std::vector<std::string>{"PrtOpenW", "PrtClaim 10000", "PrtClose"}));
        ExpectCleanedUp();
    }
}

// An exception must turn into a nonzero code, because 0 means success to the caller: bad_alloc
// becomes 14 (ERROR_OUTOFMEMORY), anything else 1 (ERROR_INVALID_FUNCTION).
TEST_F(OperationsTest, EscapingExceptionsAreReportedAndNeverReadAsSuccess) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        DWORD result;
        const char* report;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, ERROR_OUTOFMEMORY,
         "14: Download: Exception \n: There is not enough memory to complete the operation."},
        {"anything else", [] { throw std::runtime_error("boom"); }, ERROR_INVALID_FUNCTION,
         "1: Download: Exception \n: The function is not supported by this device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        WellBehavedPrinter();
        // The load command's write throws, after load mode was reached.
        fake::Fake().onWrite = [&](const std::string& bytes) {
            // rfind with position 0 tests for a prefix. The earlier switch command starts with 1B
            // 07 and passes, so the throw comes with the loader, the file and the connection all
            // in use.
            if (bytes.rfind("\x1BMod", 0) == 0) {
                c.raise();
            }
        };
        const std::u16string file = MakeFile("file.bin", 300);
        EXPECT_EQ(RunDownload(kComPrinter, file.c_str(), DL_MOD, ids_), c.result);
        EXPECT_EQ(Entries().back(), c.report);
        // The throw skips the normal end of the download, so this shows that the cleanup runs on
        // the exception path as well.
        ExpectCleanedUp();
    }
}

}  // namespace
}  // namespace carrow::testing
