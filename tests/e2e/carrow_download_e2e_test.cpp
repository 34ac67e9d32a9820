// Download through the whole stack: the exact bytes the printer receives for
// every file type and port, the progress and status the library publishes,
// and the results of a printer that does not answer or a line that drops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "carrow_stack.h"
#include "prt_api.h"
#include "qtl/kernel.h"
#include "qtl/testing/printer_commands.h"
#include "qtl/text.h"
#include "stack_assertions.h"

namespace carrow::e2e {
namespace {

using namespace qtl::testing;

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// Samples the shared variables on a thread of its own while an operation
// runs, as the program's progress and timer do.
class Observer {
  public:
    Observer() : thread_([this] { Run(); }) {}
    ~Observer() { Finish(); }
    // Stops sampling; a last sample takes the values the operation ended with.
    void Finish() {
        if (thread_.joinable()) {
            stop_.Set();
            thread_.join();
            Sample();
        }
    }
    std::vector<float> progress;
    std::vector<std::u16string> statuses;

  private:
    void Run() {
        do {
            Sample();
        } while (stop_.Wait(20) == WAIT_TIMEOUT);
    }
    void Sample() {
        const float value = Carrow().progress->load();
        if (progress.empty() || progress.back() != value) {
            progress.push_back(value);
        }
        const std::u16string status(qtl::U16View(Carrow().status->load()));
        if (!status.empty() && (statuses.empty() || statuses.back() != status)) {
            statuses.push_back(status);
        }
    }
    qtl::AutoResetEvent stop_;
    std::thread thread_;
};

class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(ids_, 0, sizeof ids_);
        Carrow().progress->store(0.0f);
        Carrow().status->store(nullptr);
    }
    void Start(const std::vector<std::string>& simArgs = {}) {
        ASSERT_TRUE(stack_.Start(simArgs)) << stack_.Error();
    }
    DWORD Download(const char16_t* printer, const std::u16string& file, DLFileType type) {
        std::u16string name(printer);
        return Carrow().Download(name.data(), file.c_str(), type, ids_);
    }

    Stack stack_;
    char ids_[QTL_VERSION_BUFFER_SIZE];
};

TEST_F(DownloadTest, ModuleOverComIsAnnouncedCutTo32AndSentWhole) {
    Start();
    std::string content;
    const std::u16string file = MakeFile("fw1000.mod", 1000, &content);
    Observer observer;
    EXPECT_EQ(Download(kComPrinter, file, DL_MOD), 0u);
    observer.Finish();

    EXPECT_TRUE(ReceivedExactly(
        stack_,
        kEnterOther + Bytes({0x1B, 0x4D, 0x6F, 0x64, 0xE0, 0x03, 0x00}) + content + kLeave));
    // The printer reports the module it made of the data.
    EXPECT_EQ(std::string(ids_).rfind("$MOD$ LOADED 1000 MOD01000.MOD", 0), 0u) << ids_;

    // Every value seen is a whole number of steps of 100/7 (up to 8 of them
    // for the eight pages), and the last is exactly 100.
    ASSERT_FALSE(observer.progress.empty());
    EXPECT_EQ(observer.progress.back(), 100.0f);
    for (float value : observer.progress) {
        const float steps = value / (100.0f / 7);
        EXPECT_NEAR(steps, std::round(steps), 1e-3) << value;
        EXPECT_LE(steps, 8.001f);
    }
    EXPECT_EQ(observer.statuses,
              (std::vector<std::u16string>{u"Switch to loader mode", u"Reading binary file ... ",
                                           u"Downloading ...", u"Completing .....",
                                           u"Download completed"}));
    const std::string log = stack_.NewLog();
    EXPECT_NE(log.find(": \tSendFileToPrn: Printer is ready for download successfully \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(": \tThe printer returned the identifiers of all loadware modules "
                       "successfully dwRet = 0x0 \n"),
              std::string::npos);
}

TEST_F(DownloadTest, FontCommandsCarryTheSizeAndTheAsianFlag) {
    const std::pair<DLFileType, std::string> cases[] = {
        {DL_TBF, Bytes({0x1B, 0x46, 0x4E, 0x54, 0x40, 0x23, 0x01, 0x01})},
        {DL_FNT, Bytes({0x1B, 0x46, 0x4E, 0x54, 0x40, 0x23, 0x01, 0x00})},
    };
    for (const auto& [type, command] : cases) {
        SCOPED_TRACE(type);
        Start();
        std::string content;
        const std::u16string file = MakeFile("font.bin", 74565, &content);
        EXPECT_EQ(Download(kComPrinter, file, type), 0u);
        EXPECT_TRUE(ReceivedExactly(stack_, kEnterOther + command + content + kLeave));
        stack_.Stop();
    }
}

TEST_F(DownloadTest, SmallAndEmptyFiles) {
    const std::pair<std::size_t, std::string> cases[] = {
        {129, Bytes({0x1B, 0x4D, 0x6F, 0x64, 0x80, 0x00, 0x00})},
        {0, Bytes({0x1B, 0x4D, 0x6F, 0x64, 0x00, 0x00, 0x00})},
    };
    for (const auto& [size, command] : cases) {
        SCOPED_TRACE(size);
        Start();
        std::string content;
        const std::u16string file = MakeFile("small.mod", size, &content);
        EXPECT_EQ(Download(kComPrinter, file, DL_MOD), 0u);
        EXPECT_TRUE(ReceivedExactly(stack_, kEnterOther + command + content + kLeave));
        EXPECT_EQ(Carrow().progress->load(), 100.0f);
        stack_.Stop();
    }
}

TEST_F(DownloadTest, LeaveCommandsByTypeAndPort) {
    struct Case {
        const char* name;
        const char16_t* printer;
        DLFileType type;
        std::string enter;
        std::string command;
        std::string ending;
    };
    const Case cases[] = {
        // The loader restarts the printer by itself: no leave command at all.
        {".FRM over USB", kUsbPrinter, DL_FRM, kEnterUsb,
         Bytes({0x1B, 0x46, 0x72, 0x6D, 0x20, 0x01, 0x00}), ""},
        // Over USB the closing command, then the acknowledged leave request.
        {".MOD over USB", kUsbPrinter, DL_MOD, kEnterUsb,
         Bytes({0x1B, 0x4D, 0x6F, 0x64, 0x20, 0x01, 0x00}), kLeave + kLeave},
        {".MOD over COM", kComPrinter, DL_MOD, kEnterOther,
         Bytes({0x1B, 0x4D, 0x6F, 0x64, 0x20, 0x01, 0x00}), kLeave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        std::string content;
        const std::u16string file = MakeFile("file.bin", 300, &content);
        EXPECT_EQ(Download(c.printer, file, c.type), 0u);
        EXPECT_TRUE(ReceivedExactly(stack_, c.enter + c.command + content + c.ending));
        stack_.Stop();
    }
}

TEST_F(DownloadTest, FontWithoutReadinessSendsNoPage) {
    Start({"--no-answer", "ready"});
    const std::u16string file = MakeFile("font.fnt", 1000);
    EXPECT_EQ(Download(kComPrinter, file, DL_FNT), WAIT_TIMEOUT);
    EXPECT_TRUE(ReceivedExactly(
        stack_, kEnterOther + Bytes({0x1B, 0x46, 0x4E, 0x54, 0xE0, 0x03, 0x00, 0x00}) + kLeave));
    EXPECT_EQ(std::u16string(qtl::U16View(Carrow().status->load())), u"Downloading ...");
}

TEST_F(DownloadTest, FpgaWithoutIdentifiersStillSucceeds) {
    Start({"--no-answer", "report"});
    std::string content;
    const std::u16string file = MakeFile("image.pga", 1000, &content);
    EXPECT_EQ(Download(kComPrinter, file, DL_PGA), 0u);
    EXPECT_TRUE(ReceivedExactly(
        stack_,
        kEnterOther + Bytes({0x1B, 0x50, 0x47, 0x41, 0xE0, 0x03, 0x00}) + content + kLeave));
    EXPECT_STREQ(ids_, "");
    EXPECT_NE(stack_.NewLog().find("SendFileToPrn: return for version string failed dwRet = "),
              std::string::npos);
}

TEST_F(DownloadTest, LineThatDropsDuringTheTransferEndsInAFailure) {
    // The enter command (4 bytes), the load command (7) and two pages (256)
    // arrive; then the line goes. Whether the host sees it at a page write
    // (0x20000103) or only at the leave command after the pages went into the
    // line's buffer (0x20000003) depends on when the printer closes the line;
    // either way the download fails and the printer has the two pages only.
    // That exactly the third page's write fails is shown by the unit tests.
    Start({"--drop-after", "267"});
    std::string content;
    const std::u16string file = MakeFile("fw.mod", 1000, &content);
    const DWORD result = Download(kComPrinter, file, DL_MOD);
    EXPECT_TRUE(result == LDR_WRITE_FAILED || result == PRT_COMMUNICATION_BROKEN) << result;
    EXPECT_TRUE(ReceivedExactly(
        stack_,
        kEnterOther + Bytes({0x1B, 0x4D, 0x6F, 0x64, 0xE0, 0x03, 0x00}) + content.substr(0, 256)));
    EXPECT_NE(std::u16string(qtl::U16View(Carrow().status->load())), u"Download completed");
}

// Files that cannot be downloaded are refused by OpenFile, at once and before
// the printer gets a byte: a FIFO is never waited on, and a file whose size
// does not fit the load command's three size bytes is never cut short.
TEST_F(DownloadTest, FilesThatCannotBeSentAreRefusedBeforeLoadMode) {
    Start();
    const std::string folder = ProcessFolder() + "/refused";
    ::mkdir(folder.c_str(), 0700);
    const std::string fifo = folder + "/fw-fifo.mod";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto sized = [&folder](const char* name, off_t size) {
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);  // sparse: no real 16 MiB written
        ::close(fd);
        return path;
    };
    struct Case {
        const char* name;
        std::string path;
        DWORD result;
        const char* logged;
    };
    const Case cases[] = {
        {"missing", "/nonexistent/fw.mod", LDR_OPEN_FILE_FAILED, "OpenFile unable to open file"},
        {"folder", folder, LDR_OPEN_FILE_FAILED, "a folder, not a regular file"},
        {"FIFO", fifo, LDR_OPEN_FILE_FAILED, "a FIFO (named pipe), not a regular file"},
        {"16 MiB", sized("fw16m.mod", 16 << 20), LDR_FILE_TOO_LARGE,
         "has 16777216 bytes; a download file holds at most 16777215 bytes"},
        {"16 MiB + 1", sized("fw16m1.mod", (16 << 20) + 1), LDR_FILE_TOO_LARGE,
         "has 16777217 bytes; a download file holds at most 16777215 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Download(kComPrinter, qtl::Utf8ToUtf16(c.path), DL_MOD), c.result);
        EXPECT_NE(stack_.NewLog().find(c.logged), std::string::npos) << stack_.NewLog();
    }
    EXPECT_TRUE(ReceivedExactly(stack_, ""));
}

// The printer gets one consistent version of a file that is overwritten in
// place while the download runs: the one read when the download began.
TEST_F(DownloadTest, FileRewrittenDuringTheTransferIsSentAsItWas) {
    Start();
    std::string content;
    const std::u16string file = MakeFile("fw-rewritten.mod", 3000, &content);
    DWORD result = 1;
    std::thread download([&] { result = Download(kComPrinter, file, DL_MOD); });
    // Once the load command is on the wire the file has been read; overwrite
    // it in place then.
    for (int wait = 0; wait < 1000 && stack_.Received().size() < kEnterOther.size() + 7; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    {
        std::fstream rewrite(qtl::Utf16ToUtf8(file),
                             std::ios::in | std::ios::out | std::ios::binary);
        rewrite << std::string(content.size(), 'Z');
    }
    download.join();
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(ReceivedExactly(
        stack_,
        kEnterOther + Bytes({0x1B, 0x4D, 0x6F, 0x64, 0xA0, 0x0B, 0x00}) + content + kLeave));
}

}  // namespace
}  // namespace carrow::e2e
