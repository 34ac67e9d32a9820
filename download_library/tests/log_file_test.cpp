#include "log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "carrow_test_support.h"
#include "qtl/testing/full_disk.h"

namespace carrow::testing {
namespace {

using LogFileTest = CarrowTest;

constexpr char kBanner[] =
    " <<<<<<<<<<<<<<<<<<<<<<<<<<<<<\tQuintal Firmware Loader\t>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n";

TEST_F(LogFileTest, StartsWithBannerAndTimeStampLine) {
    const std::string text = LogText();
    ASSERT_EQ(text.rfind(kBanner, 0), 0u) << text;
    // sizeof counts the terminating zero of kBanner, so one less is the length of its text.
    const std::string stamp = text.substr(sizeof kBanner - 1);
    // regex_match has to cover the whole rest of the text, so a new log may hold nothing after the
    // time stamp line.
    EXPECT_TRUE(std::regex_match(stamp, std::regex("#########################\tTimeStamp\t"
                                                   "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}"
                                                   "\t########################### \n")))
        << stamp;
}

// 5 March 2024 becomes "2024/05/03", which is easily read as 3 May. Day and month differ here so
// that swapping them would show. std::tm counts years from 1900 and months from 0.
TEST(LogFileFormat, DateGivesYearThenDayThenMonth) {
    std::tm march5{};
    march5.tm_year = 2024 - 1900;
    march5.tm_mon = 2;  // March
    march5.tm_mday = 5;
    march5.tm_hour = 14;
    march5.tm_min = 7;
    march5.tm_sec = 9;
    EXPECT_EQ(FormatDateTime(march5), "2024/05/03 14:07:09");
    EXPECT_EQ(FormatTime(march5), "14:07:09");
}

TEST_F(LogFileTest, EntriesCarryTheTimePrefixAndRunOnWithoutLineEnd) {
    LogLine("first without line end");
    LogLine("second\n");
    const std::string text = LogText();
    // The first " \n" ends the time stamp line, as the banner line has no space before its line
    // end. Adding 2 steps over it to the first entry.
    const std::string body = text.substr(text.find(" \n") + 2);
    EXPECT_TRUE(std::regex_match(body, std::regex("\\d{2}:\\d{2}:\\d{2}: \tfirst without line end"
                                                  "\\d{2}:\\d{2}:\\d{2}: \tsecond\n")))
        << body;
}

TEST_F(LogFileTest, WritesRawBytesWithoutLineEndConversion) {
    LogLine("a\r\nb\n\xE9\n");
    EXPECT_NE(LogText().find(": \ta\r\nb\n\xE9\n"), std::string::npos);
}

TEST_F(LogFileTest, ANewLogEmptiesThePreviousOne) {
    LogLine("from the first run\n");
    // The new log opens the file before the assignment destroys the old one. Text still buffered
    // in the old log could otherwise reach the file after it was emptied.
    log_->Flush();
    log_ = std::make_unique<CLogFile>((folder_ / "Carrow.log").string());
    EXPECT_EQ(LogText().find("from the first run"), std::string::npos);
}

TEST_F(LogFileTest, DefaultLogLiesInTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::create_directory(folder_ / "cwd");
    std::filesystem::current_path(folder_ / "cwd");
    {
        CLogFile log;
        log.LogLine("here\n");
    }
    // The current folder belongs to the whole process, so it is put back before anything else
    // relies on it.
    std::filesystem::current_path(previous);
    EXPECT_NE(ReadFileText(folder_ / "cwd" / "Carrow.log").find("here\n"), std::string::npos);
}

TEST_F(LogFileTest, WithoutALogEntriesAreDropped) {
    log_.reset();
    LogLine("nowhere\n");  // must not crash
    LogFlush();
}

// The complete expected output: comparing it for equality with the captured text also rules out a
// second warning.
std::string Warning(const std::string& path) {
    return "Carrow: warning: the log file " + path +
           " cannot be written (is the disk full?); the log of this run is incomplete.\n";
}

// A log that cannot be written says so once on standard error, whether it
// fails from the start (every write to /dev/full fails; nothing replaces it)
// or when the disk fills up during the run.
TEST_F(LogFileTest, ALogThatCannotBeWrittenGivesOneWarning) {
    ::testing::internal::CaptureStderr();
    {
        CLogFile log("/dev/full");
        log.LogLine("lost\n");
        log.Flush();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), Warning("/dev/full"));

    qtl::testing::SmallDisk disk(64);
    // The /dev/full half has already been checked here, so a run without root skips only the disk
    // that fills up.
    if (!disk.Mounted()) {
        GTEST_SKIP() << "needs root to mount a small tmpfs for the disk that fills up";
    }
    const std::string path = disk.Path() + "/Carrow.log";
    ::testing::internal::CaptureStderr();
    {
        CLogFile log(path);
        log.LogLine("written\n");
        // Gets this entry onto the disk while there is still room; the last check expects it to
        // survive the later failure.
        log.Flush();
        disk.Fill();
        log.LogLine(std::string(16 * 1024, 'x').c_str());
        log.Flush();
        // A further entry and flush after the failure must not warn again.
        log.LogLine("after\n");
        log.Flush();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), Warning(path));
    EXPECT_NE(ReadFileText(path).find("written\n"), std::string::npos);
}

using LogFileDeathTest = CarrowTest;

TEST_F(LogFileDeathTest, UnopenableLogEndsTheProcessWithCodeOne) {
    // Opening a file does not create its parent folder, so this path cannot be opened.
    const std::string path = (folder_ / "missing-folder" / "Carrow.log").string();
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // let the test see standard output
            CLogFile log(path);
        },
        ::testing::ExitedWithCode(1), "Cannot open .*missing-folder/Carrow.log\n");
}

// A link at the log's name is never written through, so the file it points
// at keeps every byte (the standing fault: it was emptied).
TEST_F(LogFileDeathTest, ALinkAtTheLogsNameIsRefused) {
    const std::string victim = (folder_ / "victim").string();
    std::ofstream(victim) << "precious\n";
    const std::string path = (folder_ / "Linked.log").string();
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            CLogFile log(path);
        },
        ::testing::ExitedWithCode(1),
        "Cannot open .*Linked.log\nCarrow: .*Linked.log is a symbolic link");
    EXPECT_EQ(ReadFileText(victim), "precious\n");
}

}  // namespace
}  // namespace carrow::testing
