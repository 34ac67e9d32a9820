// Choosing the folder for the download library's log: the current folder
// when the log can be written there, else the per-user state folder.
#include "qtl/log_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test its own tree with a "work" folder as the current one, and points XDG_STATE_HOME
// at a "state" folder that does not exist yet. The current folder and the environment belong to
// the whole process, so these tests cannot share a process with others running at the same time.
class LogFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/qtl-log-folder-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        work_ = root_ / "work";
        fs::create_directory(work_);
        // Must be saved before the change below, or TearDown could not go back.
        before_ = fs::current_path();
        fs::current_path(work_);
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    }
    void TearDown() override {
        // Leaves the tree before it is deleted, so the process is not left in a removed folder.
        fs::current_path(before_);
        ::unsetenv("XDG_STATE_HOME");
        fs::remove_all(root_);
    }
    // A current folder that cannot take the log, whoever runs the test (root
    // passes permission checks): the log's name is taken by a folder.
    void BlockTheLogHere() { fs::create_directory(work_ / "Carrow.log"); }

    fs::path root_, work_, before_;
};

TEST_F(LogFolderTest, StaysInAFolderThatTakesTheLog) {
    // The second argument asks for the state folder even when the current one would do.
    const qtl::LogFolder choice = qtl::ChooseLogFolder("Carrow.log", false);
    EXPECT_EQ(choice.error, "");
    EXPECT_FALSE(choice.moved);
    EXPECT_EQ(fs::path(choice.path), work_);
    EXPECT_FALSE(fs::exists(root_ / "state")) << "the state folder is made only when needed";
}

TEST_F(LogFolderTest, MovesToTheStateFolderWhenTheCurrentOneCannotTakeTheLogOrWhenAsked) {
    // The unblocked pass runs first, because the folder made by BlockTheLogHere stays for the rest
    // of the test. The second pass therefore also finds the state folder already there.
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked" : "asked");
        if (blocked) {
            BlockTheLogHere();
        }
        const qtl::LogFolder choice = qtl::ChooseLogFolder("Carrow.log", !blocked);
        EXPECT_EQ(choice.error, "");
        EXPECT_TRUE(choice.moved);
        EXPECT_EQ(fs::path(choice.path), root_ / "state" / "qtl");
        EXPECT_TRUE(fs::is_directory(root_ / "state" / "qtl"));
        EXPECT_EQ(fs::current_path(), work_) << "changing folder is left to the caller";
    }
}

TEST_F(LogFolderTest, SaysWhyWhenNeitherFolderTakesTheLog) {
    BlockTheLogHere();
    // A regular file cannot contain a "qtl" folder, so creating it fails for root as well.
    std::ofstream(root_ / "file") << "not a folder";
    ::setenv("XDG_STATE_HOME", (root_ / "file").c_str(), 1);
    const qtl::LogFolder choice = qtl::ChooseLogFolder("Carrow.log", false);
    // An empty path marks failure, and the error must name both folders that were tried.
    EXPECT_EQ(choice.path, "");
    EXPECT_NE(choice.error.find("current folder " + work_.string()), std::string::npos)
        << choice.error;
    EXPECT_NE(choice.error.find("state folder " + (root_ / "file" / "qtl").string()),
              std::string::npos)
        << choice.error;
}

}  // namespace
