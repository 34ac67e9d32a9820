#include "download_file_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"

namespace qtlops {
namespace {

using qtlloader::testing::TempDir;

struct Case {
    const char* what;
    DLFileType type;
    std::string name;  // below the folder
    std::optional<FileRefusal> refusal;
    std::string reason;  // "%" stands for the folder
};

class DownloadFileCheckTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        dir.Write("QFW7301.MOD", "$MOD$ QTL7300 FW 2.10 QFW7301.MOD\nfirmware");
        dir.Write("qfw7301.mod", "firmware");
        dir.Write("EMPTY.MOD", "");
        dir.Write("QLD7300.FRM", "loader");
        std::filesystem::create_directory(dir.path() / "folder.MOD");
        ASSERT_EQ(::mkfifo((dir.path() / "pipe.MOD").c_str(), 0600), 0);
        // One byte more than a load command can announce, without using the disk.
        const int fd = ::open((dir.path() / "huge.MOD").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, LDR_MAX_FILE_SIZE + 1), 0);
        ::close(fd);
    }
    TempDir dir;
};

TEST_P(DownloadFileCheckTest, RefusesWhatMustNotReachThePrinterWithOneReason) {
    const Case& c = GetParam();
    const std::string folder = dir.path().string();
    const DownloadFileCheck check = CheckDownloadFile(folder + "/" + c.name, c.type);
    EXPECT_EQ(check.refusal, c.refusal);
    std::string reason = c.reason;
    if (const std::size_t at = reason.find('%'); at != std::string::npos) {
        reason.replace(at, 1, folder);
    }
    EXPECT_EQ(check.reason, reason);
    EXPECT_EQ(check.MayBeForced(),
              c.refusal == FileRefusal::Empty || c.refusal == FileRefusal::WrongType);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DownloadFileCheckTest,
    ::testing::Values(
        Case{"Sendable", DL_MOD, "QFW7301.MOD", std::nullopt, ""},
        Case{"ExtensionInAnyCase", DL_MOD, "qfw7301.mod", std::nullopt, ""},
        Case{"Missing", DL_MOD, "GONE.MOD", FileRefusal::Unreadable,
             "cannot read the file to download %/GONE.MOD: No such file or directory."},
        Case{"Fifo", DL_MOD, "pipe.MOD", FileRefusal::NotRegular,
             "cannot read the file to download %/pipe.MOD: it is a FIFO (named pipe), not a "
             "regular file."},
        Case{"Folder", DL_MOD, "folder.MOD", FileRefusal::NotRegular,
             "cannot read the file to download %/folder.MOD: it is a folder, not a regular "
             "file."},
        Case{"TooLarge", DL_MOD, "huge.MOD", FileRefusal::TooLarge,
             "huge.MOD has 16777216 bytes; a download file holds at most 16777215 bytes (16 "
             "MiB less one byte)."},
        Case{"Empty", DL_MOD, "EMPTY.MOD", FileRefusal::Empty,
             "EMPTY.MOD is empty: there is nothing to send."},
        Case{"OtherType", DL_MOD, "QLD7300.FRM", FileRefusal::WrongType,
             "QLD7300.FRM is not a .MOD file (its name must end in .MOD)."},
        Case{"TypeThatIsNeverLoaded", DL_BST, "QFW7301.MOD", FileRefusal::WrongType,
             "QFW7301.MOD cannot be downloaded: type 5 is not a download type."}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DownloadFileCheck, KeepsTheFactsOfAFileThatMaySend) {
    TempDir dir;
    const auto path = dir.Write("QFW7301.MOD", "head $MOD$ QTL7300 FW 2.10 QFW7301.MOD\nrest");
    const DownloadFileCheck check = CheckDownloadFile(path.string(), DL_MOD);
    ASSERT_FALSE(check.refusal);
    EXPECT_EQ(check.facts.size, 43u);
    EXPECT_EQ(check.facts.record, "QTL7300 FW 2.10 QFW7301.MOD");
}

}  // namespace
}  // namespace qtlops
