// Opening the download file and sending it into the printer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "carrow_test_support.h"
#include "download_loaders.h"
#include "download_stream.h"
#include "loader_factory.h"

namespace carrow::testing {
namespace {

// The transfer tests take a loader from the factory, open a file of known bytes and run
// SendFileToPrn against a fake printer whose answers are scripted beforehand. They expect a load
// command carrying the file size, pages of up to 128 bytes, a leave command except for DL_FRM, and
// the identifiers read back into ids_. The writes, reads, progress and status texts that the fake
// recorded are then compared. The fake, the factory's loader and the download file are reached
// through free functions, not owned by the fixture, so loops that transfer reset the fake before
// each round and release the loader after it.
const std::string kIds = "$MOD$ 240101 0100 FW.MOD W32";

// Takes the bytes as numbers because the commands contain zero bytes, at which a string built from
// a plain literal would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) {
        // The cast is needed for values above 0x7F such as 0xE0, which a signed char cannot hold
        // as they stand.
        out.push_back(static_cast<char>(value));
    }
    return out;
}

class FileTransferTest : public CarrowTest {
  protected:
    void SetUp() override {
        CarrowTest::SetUp();
        // Tests in which no identifiers arrive compare ids_ with the empty string, so it must
        // start zeroed.
        std::memset(ids_, 0, sizeof ids_);
    }
    void TearDown() override {
        // The factory outlives the fixture: without the release, this test's loader and its open
        // file would still be there when the next test starts.
        LoaderFactory().ReleaseLoader();
        CarrowTest::TearDown();
    }
    // A connected loader of `type` with a file of `size` bytes opened; the
    // printer answers the load command with `afterLoadCommand`.
    CQTLLoader& Prepare(DLFileType type, std::size_t size, const char16_t* printer,
                        std::vector<fake::Answer> afterLoadCommand) {
        // The checks here are EXPECT, not ASSERT, because a fatal assertion can only be used in a
        // function that returns void.
        EXPECT_EQ(LoaderFactory().CreateLoader(type), 0u);
        CQTLLoader& loader = *LoaderFactory().Loader();
        loader.m_eType = type;
        EXPECT_EQ(loader.ConnectPrinter(printer), 0u);
        EXPECT_EQ(loader.OpenFile(MakeFile("file.bin", size).c_str()), 0u);
        // The size bytes in the load command differ from file to file, so the answers are tied to
        // its first byte only.
        fake::Fake().ReplyTo("\x1B", std::move(afterLoadCommand));
        // Drops what connecting and opening recorded, so that the CallsOf lists in the tests hold
        // the transfer alone.
        fake::Fake().calls.clear();
        return loader;
    }
    // The printer answers ready and, after the pages, with identifiers.
    static std::vector<fake::Answer> ReadyAndIds() {
        // The order matters: readiness is waited for before the first page, the identifiers after
        // the last one.
        return {fake::ReadyToLoad(), fake::ModuleIds(kIds)};
    }
    // The sizes of the data pages (the writes between command and leave).
    static std::vector<std::size_t> PageSizes() {
        const auto& writes = fake::Fake().writes;
        std::vector<std::size_t> sizes;
        // Index 0 is the load command, so counting starts at 1; with no writes at all the loop
        // does not run and the list is empty.
        for (std::size_t i = 1; i < writes.size(); ++i) {
            // The leave command is recognised by its content, not by its position, because DL_FRM
            // transfers end with a page instead.
            if (writes[i] != kLeave) {
                sizes.push_back(writes[i].size());
            }
        }
        return sizes;
    }
    // Receives the module identifiers from SendFileToPrn; it stays as it was when none arrive.
    char ids_[QTL_VERSION_BUFFER_SIZE];
};

TEST_F(FileTransferTest, OpenFileRefusesMissingFilesAndFolders) {
    CQTLLoader loader;
    std::filesystem::create_directory(folder_ / "folder");
    for (const char* name : {"missing.mod", "folder"}) {
        const std::string path = (folder_ / name).string();
        EXPECT_EQ(loader.OpenFile(qtl::Utf8ToUtf16(path).c_str()), LDR_OPEN_FILE_FAILED);
        // The error has to be the last entry in the log, with the path as given and the two blanks
        // before it.
        EXPECT_EQ(Entries().back(), "0x20000101: OpenFile unable to open file  " + path +
                                        " \n:(check the file exists in the path?)");
        EXPECT_FALSE(DownloadFile().IsOpen());
    }
    // The same loader opens a good file after two refusals, so a failed OpenFile leaves nothing
    // behind that blocks the next one.
    EXPECT_EQ(loader.OpenFile(MakeFile("ok.mod", 74565).c_str()), 0u);
    EXPECT_EQ(loader.m_nFileSize, 74565);
}

// The download file is not a member of the loader, which is why its state can still be asked for
// after the inner scope has destroyed the loader.
TEST_F(FileTransferTest, DestroyingTheLoaderClosesAnOpenFile) {
    {
        CQTLModLoader loader;
        ASSERT_EQ(loader.OpenFile(MakeFile("file.mod", 10).c_str()), 0u);
        EXPECT_TRUE(DownloadFile().IsOpen());
    }
    EXPECT_FALSE(DownloadFile().IsOpen());
}

// The three size bytes go out lowest first: 0x40, 0x23, 0x01 stand for 0x012340, which is 74560.
// The two font types share the letters FNT and differ only in a fourth byte, 0 for DL_FNT and 1
// for DL_TBF.
TEST_F(FileTransferTest, LoadCommandsOfEveryType) {
    const std::pair<DLFileType, std::string> cases[] = {
        {DL_MOD, Bytes({0x1B, 'M', 'o', 'd', 0x40, 0x23, 0x01})},
        {DL_FRM, Bytes({0x1B, 'F', 'r', 'm', 0x40, 0x23, 0x01})},
        {DL_FNT, Bytes({0x1B, 'F', 'N', 'T', 0x40, 0x23, 0x01, 0x00})},
        {DL_TBF, Bytes({0x1B, 'F', 'N', 'T', 0x40, 0x23, 0x01, 0x01})},
        {DL_PGA, Bytes({0x1B, 'P', 'G', 'A', 0x40, 0x23, 0x01})},
        {DL_MSR, Bytes({0x1B, 'M', 'S', 'R', 0x40, 0x23, 0x01})},
        {DL_INI, ""},  // the settings loader has no load command
    };
    for (const auto& [type, expected] : cases) {
        ASSERT_EQ(LoaderFactory().CreateLoader(type), 0u);
        LoadCommand command{};
        // Starts at a wrong value on purpose: the DL_INI case passes only if BuildLoadHeader
        // itself sets the length to 0.
        DWORD length = 99;
        LoaderFactory().Loader()->BuildLoadHeader(command, length, 0x40, 0x23, 0x01);
        EXPECT_EQ(std::string(command.begin(), command.begin() + length), expected)
            << "type " << type;
    }
}

// The size is rounded down to a multiple of 32 for the announcement only: 1000 = 31 * 32 + 8, so
// 992 = 0x03E0 is announced while the pages still carry all 1000 bytes.
TEST_F(FileTransferTest, ModuleIsAnnouncedCutTo32AndSentInPages) {
    CQTLLoader& loader = Prepare(DL_MOD, 1000, kComPrinter, ReadyAndIds());
    EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), 0u);

    // 1000 bytes announced as 992 (E0 03 00), all 1000 sent, then the leave command.
    EXPECT_EQ(fake::Fake().received,
              Bytes({0x1B, 'M', 'o', 'd', 0xE0, 0x03, 0x00}) + fileBytes_ + kLeave);
    // Seven full pages make 896 bytes, which leaves 104 for the last one.
    EXPECT_EQ(PageSizes(), (std::vector<std::size_t>{128, 128, 128, 128, 128, 128, 128, 104}));
    // The first read waits for readiness, the second for the identifiers; one more read with a
    // wait of 0 follows.
    EXPECT_EQ(fake::Fake().CallsOf("PrtRead"),
              (std::vector<std::string>{"PrtRead 10000", "PrtRead 20000", "PrtRead 0"}));
    EXPECT_STREQ(ids_, kIds.c_str());

    // Progress: 0 before the first page, 100/7 per page, past 100 after the
    // last, partial page, and exactly 100 once the identifiers came.
    const auto& atWrite = fake::Fake().progressAtWrite;
    // Ten writes: the load command, eight pages and the leave command. Page n is therefore found
    // at index 1 + n.
    ASSERT_EQ(atWrite.size(), 10u);
    for (int page = 0; page < 8; ++page) {
        EXPECT_NEAR(atWrite[1 + page], page * 100.0f / 7, 1e-3) << "page " << page;
    }
    // The step is 100 divided by the 7 full pages, and the partial page adds a whole step too, so
    // eight steps give about 114.3.
    EXPECT_NEAR(fake::Fake().progressAtRead.back(), 800.0f / 7, 1e-3);
    EXPECT_EQ(nDownloadProgress.load(), 100.0f);

    EXPECT_EQ(fake::Fake().statusTrail,
              (std::vector<std::u16string>{u"Reading binary file ... ", u"Downloading ...",
                                           u"Completing ....."}));
    EXPECT_TRUE(Logged("SendFileToPrn: Printer is ready for download successfully \n"));
    EXPECT_TRUE(Logged(
        "The printer returned the identifiers of all loadware modules successfully dwRet = 0x0 "
        "\n"));
    EXPECT_FALSE(DownloadFile().IsOpen());
}

TEST_F(FileTransferTest, FontCommandsCarryTheAnnouncedSizeAndTheAsianFlag) {
    const std::pair<DLFileType, std::string> cases[] = {
        {DL_TBF, Bytes({0x1B, 'F', 'N', 'T', 0x40, 0x23, 0x01, 0x01})},
        {DL_FNT, Bytes({0x1B, 'F', 'N', 'T', 0x40, 0x23, 0x01, 0x00})},
    };
    for (const auto& [type, command] : cases) {
        // Must come before Prepare, which connects and scripts its answers on the fake; a later
        // reset would wipe both.
        fake::Reset();
        CQTLLoader& loader = Prepare(type, 74565, kComPrinter, ReadyAndIds());
        EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), 0u);
        EXPECT_EQ(fake::Fake().received, command + fileBytes_ + kLeave);
        // 582 * 128 = 74496, and 74565 - 74496 = 69.
        EXPECT_EQ(PageSizes().size(), 583u);  // 582 full pages and one of 69 bytes
        EXPECT_EQ(PageSizes().back(), 69u);
        LoaderFactory().ReleaseLoader();
    }
}

// Files around and below one page, where the number of full pages used for the progress step is 1
// or 0. With 129 bytes the step is 100 and two pages lead to 200; with 100 bytes there is no full
// page, and the step must still be 100 instead of a division by zero.
TEST_F(FileTransferTest, SmallAndEmptyFiles) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> pages;
        float progressAfterPages;
    };
    const Case cases[] = {
        {129, {128, 1}, 200.0f},
        {100, {100}, 100.0f},  // fewer than 128 bytes: still a finite step
        {0, {}, 0.0f},         // announced 0, no page, straight to the identifiers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        fake::Reset();
        CQTLLoader& loader = Prepare(DL_MOD, c.size, kComPrinter, ReadyAndIds());
        EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), 0u);
        // The announced size is again cut to a multiple of 32: 129 gives 128 (0x80), 100 gives 96
        // (0x60) and 0 stays 0.
        EXPECT_EQ(
            fake::Fake().writes.front(),
            Bytes({0x1B, 'M', 'o', 'd', c.size >= 128 ? 0x80 : (c.size >= 96 ? 0x60 : 0), 0, 0}));
        EXPECT_EQ(PageSizes(), c.pages);
        // Taken at the last read, because once the transfer is done the progress reads 100
        // whatever the pages added up to.
        const float progress = fake::Fake().progressAtRead.back();
        EXPECT_TRUE(std::isfinite(progress));
        EXPECT_EQ(progress, c.progressAfterPages);
        EXPECT_EQ(nDownloadProgress.load(), 100.0f);
        LoaderFactory().ReleaseLoader();
    }
}

// One row of the table below: the scripted answers, the expected result and page count, and a log
// entry that must appear, or null when none is checked.
struct ForgivingCase {
    const char* name;
    DLFileType type;
    std::vector<fake::Answer> answers;
    DWORD result;
    std::size_t pages;
    const char* report;
};

// Only the font types treat a missing answer as a failure. Without readiness a font sends no page
// and returns WAIT_TIMEOUT (258, or 0x102), while a module sends its 8 pages and returns 0.
// Without identifiers the pages are already out, and only the font reports the timeout as its
// result.
TEST_F(FileTransferTest, MissingAnswersAreForgivenExceptForFonts) {
    // Both texts are kept in locals because the table stores bare pointers into them.
    const std::string notReady =
        "258: SendFileToPrn, Printer is ready for download failed bResult = 0 \n: The wait timed "
        "out.";
    const std::string noIds =
        "258: SendFileToPrn: return for version string failed dwRet = 0x102\n: The wait timed "
        "out.";
    const std::vector<fake::Answer> readyOnly{fake::ReadyToLoad()};
    const ForgivingCase cases[] = {
        {"font without readiness", DL_FNT, {}, WAIT_TIMEOUT, 0, notReady.c_str()},
        {"Asian font without readiness", DL_TBF, {}, WAIT_TIMEOUT, 0, notReady.c_str()},
        {"module without readiness", DL_MOD, {}, 0, 8, nullptr},
        {"FPGA without identifiers", DL_PGA, readyOnly, 0, 8, noIds.c_str()},
        {"MSR without identifiers", DL_MSR, readyOnly, 0, 8, noIds.c_str()},
        {"font without identifiers", DL_FNT, readyOnly, WAIT_TIMEOUT, 8, noIds.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        CQTLLoader& loader = Prepare(c.type, 1000, kComPrinter, c.answers);
        EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), c.result);
        EXPECT_EQ(PageSizes().size(), c.pages);
        EXPECT_EQ(fake::Fake().writes.back(), kLeave);  // the leave command in every case
        if (c.report != nullptr) {
            EXPECT_TRUE(Logged(c.report));
        }
        // ids_ is not cleared between rounds, so this also shows that no earlier round wrote into
        // it.
        EXPECT_STREQ(ids_, "");
        LoaderFactory().ReleaseLoader();
    }
}

TEST_F(FileTransferTest, FontWhoseIdentifiersNeverComeFailsEvenIfTheLastReadSucceeded) {
    CQTLLoader& loader = Prepare(DL_FNT, 300, kComPrinter, {fake::ReadyToLoad()});
    // Status answers without end: the wait ends on its time bound after a
    // read that succeeded.
    fake::Fake().onRead = [] { fake::Fake().queue.push_back(fake::Status()); };
    EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), WAIT_TIMEOUT);
    fake::Fake().onRead = nullptr;
    // The log shows the last read's result, 0x0, while the call returns WAIT_TIMEOUT: passing that
    // last result on would report success.
    EXPECT_TRUE(Logged("SendFileToPrn: return for version string failed dwRet = 0x0\n"));
}

TEST_F(FileTransferTest, FailedThirdPageEndsWithWriteFailedAfterTheLeaveCommand) {
    CQTLLoader& loader = Prepare(DL_MOD, 1000, kComPrinter, ReadyAndIds());
    // Load command and two pages go through; the third page never does.
    fake::Fake().writeResponses = {{}, {}, {}, {21, 0}, {21, 0}, {21, 0}, {21, 0}, {21, 0}};
    EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), LDR_WRITE_FAILED);
    // Two full pages are 256 bytes; nothing of the third may appear before the leave command.
    EXPECT_EQ(fake::Fake().received,
              Bytes({0x1B, 'M', 'o', 'd', 0xE0, 0x03, 0x00}) + fileBytes_.substr(0, 256) + kLeave);
    EXPECT_TRUE(
        Logged("21: SendFileToPrn: WriteToPrinter (sending data to printer) failed\n: The device "
               "is not ready."));
    // Only the readiness read took place: after a failed page the identifiers are not waited for.
    EXPECT_EQ(fake::Fake().CallsOf("PrtRead"), std::vector<std::string>{"PrtRead 10000"});
    EXPECT_EQ(Status(), u"Downloading ...");  // the last step reached
}

TEST_F(FileTransferTest, FailedLoadCommandSendsNothingElse) {
    CQTLLoader& loader = Prepare(DL_MOD, 1000, kComPrinter, ReadyAndIds());
    // The error of a failed load command is returned as it is, unlike that of a failed page, which
    // becomes LDR_WRITE_FAILED.
    fake::Fake().writeResponses.assign(5, {1460, 0});
    EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), 1460u);
    EXPECT_TRUE(fake::Fake().received.empty());
    EXPECT_EQ(fake::Fake().CountOf("PrtRead"), 0);
    EXPECT_EQ(Entries().back(),
              "1460: SendFileToPrn WriteToPrinter ChrGenerator failed: The operation timed out "
              "before all data was transferred.");
}

TEST_F(FileTransferTest, FailedLeaveCommandReturnsItsResult) {
    CQTLLoader& loader = Prepare(DL_MOD, 200, kComPrinter, ReadyAndIds());
    // 200 bytes make two pages, 128 and 72, so the fourth write is the leave command.
    fake::Fake().writeResponses = {{}, {}, {}, {1460, 0}};
    EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), 1460u);
}

TEST_F(FileTransferTest, LoaderFileEndsWithoutLeaveCommand) {
    for (const char16_t* printer : {kUsbPrinter, kComPrinter}) {
        fake::Reset();
        CQTLLoader& loader = Prepare(DL_FRM, 300, printer, ReadyAndIds());
        EXPECT_EQ(loader.SendFileToPrn(ids_, printer), 0u);
        // 300 is announced as 288 = 0x0120, and the last file byte is the last byte sent, on USB
        // as on COM.
        EXPECT_EQ(fake::Fake().received,
                  Bytes({0x1B, 'F', 'r', 'm', 0x20, 0x01, 0x00}) + fileBytes_);
        LoaderFactory().ReleaseLoader();
    }
}

// The file was read whole by OpenFile: cutting it on disk during the
// transfer changes nothing the printer gets.
TEST_F(FileTransferTest, FileThatShrinksWhileSentIsStillSentAsItWasOpened) {
    CQTLLoader& loader = Prepare(DL_MOD, 40000, kComPrinter, ReadyAndIds());
    const auto path = folder_ / "file.bin";
    // Runs at every write, so the file is already cut at the load command, before the first page;
    // the size check keeps later writes from resizing it again.
    fake::Fake().onWrite = [&](const std::string&) {
        if (std::filesystem::file_size(path) > 300) {
            std::filesystem::resize_file(path, 300);
        }
    };
    EXPECT_EQ(loader.SendFileToPrn(ids_, kComPrinter), 0u);
    const std::string& received = fake::Fake().received;
    // Guards the subtraction below, which would wrap around on a shorter string.
    ASSERT_GT(received.size(), 10u);
    // The 10 bytes taken off are the 7 of the load command and the 3 of the leave command.
    EXPECT_EQ(received.substr(7, received.size() - 10), fileBytes_);
    EXPECT_EQ(received.substr(received.size() - 3), kLeave);
}

}  // namespace
}  // namespace carrow::testing
