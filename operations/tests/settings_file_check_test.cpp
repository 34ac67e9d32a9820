// The checks of a settings transfer's own file, before the printer is touched.
#include "settings_file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "temp_dir.h"

namespace qtlops {
namespace {

using qtlloader::testing::TempDir;

// A prefix test: rfind from position 0 can match only at the very start.
bool Starts(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

TEST(SettingsFileCheck, TheFileOfAReadMustBeOneThatCanBeWritten) {
    const TempDir dir;
    const std::string folder = dir.path().string();
    // Mode 0600 lets the user read and write the pipe, so its kind and not its permissions must be
    // the reason for refusing it.
    ASSERT_EQ(::mkfifo((folder + "/pipe.ini").c_str(), 0600), 0);
    std::filesystem::create_directory(folder + "/folder.ini");
    dir.Write("old.ini", "[MAIN]\n");
    struct Case {
        std::string path;
        // Built at run time, because the reasons contain the path of the temporary folder. The two
        // last cases share their start up to "it is", where the pipe's text goes on with "not".
        std::string problemStart;  // empty: it can be written
    };
    const Case cases[] = {
        {folder + "/new.ini", ""},
        {folder + "/old.ini", ""},
        {folder + "/missing/new.ini", "the folder " + folder + "/missing of "},
        {folder + "/pipe.ini", "cannot write the settings file " + folder + "/pipe.ini: it is not"},
        {folder + "/folder.ini", "cannot write the settings file " + folder + "/folder.ini: it is"},
    };
    for (const Case& c : cases) {
        const std::string problem = SettingsFileUnwritable(c.path);
        if (c.problemStart.empty()) {
            EXPECT_EQ(problem, "") << c.path;
        } else {
            EXPECT_TRUE(Starts(problem, c.problemStart)) << c.path << ": " << problem;
        }
    }
    // The test leaves nothing behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
    }
    // pipe.ini, folder.ini and old.ini. A fourth entry would mean that the check had left new.ini
    // or the folder "missing" behind.
    EXPECT_EQ(entries, 3u);
}

TEST(SettingsFileCheck, TheFileOfAWriteMustBeARegularFile) {
    const TempDir dir;
    const std::string pipe = dir.path().string() + "/pipe.ini";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // For a read the answer is again empty when nothing is wrong.
    EXPECT_EQ(SettingsFileUnreadable(dir.Write("file.ini", "[MAIN]\n").string()), "");
    // Refused at once: a FIFO is never opened to wait for a writer.
    EXPECT_TRUE(Starts(SettingsFileUnreadable(pipe), "cannot read the settings file " + pipe));
    EXPECT_TRUE(Starts(SettingsFileUnreadable(dir.path().string() + "/none.ini"),
                       "cannot read the settings file "));
}

TEST(SettingsFileCheck, AReadHasWrittenTheFileOnlyWhenItHoldsSomethingNew) {
    const TempDir dir;
    // Taken before any file is written. empty.ini is thus as recent as read.ini, and its missing
    // content is what makes it count as not written.
    const auto began = std::filesystem::file_time_type::clock::now();
    EXPECT_TRUE(SettingsFileWrittenSince(dir.Write("read.ini", "[MAIN]\n").string(), began));
    EXPECT_FALSE(SettingsFileWrittenSince(dir.Write("empty.ini", "").string(), began));
    EXPECT_FALSE(SettingsFileWrittenSince(dir.path().string() + "/none.ini", began));
    const auto old = dir.Write("old.ini", "[MAIN]\n");
    // Same content as read.ini but an hour older than the start, so the time alone decides: a file
    // left from an earlier read must not pass for a new one.
    std::filesystem::last_write_time(old, began - std::chrono::hours(1));
    EXPECT_FALSE(SettingsFileWrittenSince(old.string(), began));
}

}  // namespace
}  // namespace qtlops
