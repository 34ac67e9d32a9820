// The folders of a run: a new one for the run that never takes a name
// already there, one per printer in it, and the state folder when the
// current folder cannot hold them.
#include "batch_run_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace qtl::batch {
namespace {

namespace fs = std::filesystem;

class RunFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/qtl-batch-run-folders-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        ASSERT_NE(::getcwd(cwd_, sizeof cwd_), nullptr);
        if (const char* state = ::getenv("XDG_STATE_HOME"); state != nullptr) {
            state_ = state;
        }
    }
    void TearDown() override {
        EXPECT_EQ(::chdir(cwd_), 0);
        if (state_) {
            ::setenv("XDG_STATE_HOME", state_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
        fs::remove_all(root_);
    }

    static RunPlan PlanFor(std::size_t printers) {
        RunPlan plan;
        for (std::size_t i = 0; i < printers; ++i) {
            const std::string name = "Line " + std::to_string(i);
            plan.targets.push_back({name, name, "", name});
        }
        return plan;
    }

    fs::path root_;
    char cwd_[4096] = {};
    std::optional<std::string> state_;
};

TEST_F(RunFoldersTest, ANameAlreadyThereIsNeverTaken) {
    // Someone planted links (one to a folder of value) and a file under the
    // names the next runs would take.
    fs::create_directory(root_ / "valuable");
    fs::create_directory_symlink(root_ / "valuable", root_ / "run-T1");
    fs::create_symlink(root_ / "nowhere", root_ / "run-T1-2");
    std::ofstream(root_ / "run-T1-3") << "a file";

    const std::string folder = MakeRunFolder(root_, "run", "T1");
    EXPECT_EQ(folder, (root_ / "run-T1-4").string());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_TRUE(fs::is_empty(root_ / "valuable"));
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));

    // No folder to make the run's in.
    EXPECT_EQ(MakeRunFolder(root_ / "no-such-folder", "run", "T1"), "");
}

TEST_F(RunFoldersTest, EachPrinterGetsANumberedFolderInTheRunsFolder) {
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    RunPlan plan = PlanFor(10);
    plan.targets[9].fileTag = "_etc_passwd";
    const RunFolders folders = MakeRunFolders(plan, "tool-batch", "run it elsewhere");
    ASSERT_TRUE(folders) << folders.problem;
    EXPECT_EQ(fs::path(folders.run).parent_path(), root_);
    EXPECT_EQ(fs::path(folders.run).filename().string().rfind("tool-batch-", 0), 0u);
    ASSERT_EQ(folders.printers.size(), 10u);
    EXPECT_EQ(folders.printers[0], folders.run + "/01-Line 0");
    EXPECT_EQ(folders.printers[9], folders.run + "/10-_etc_passwd");
    for (const std::string& folder : folders.printers) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << folder;
    }
}

TEST_F(RunFoldersTest, TheStateFolderHoldsTheRunWhenTheCurrentFolderCannot) {
    // A current folder that is gone takes no new folder, whoever runs.
    const fs::path gone = root_ / "gone";
    fs::create_directory(gone);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    fs::remove(gone);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);

    const RunFolders folders = MakeRunFolders(PlanFor(1), "tool-batch", "run it elsewhere");
    ASSERT_TRUE(folders) << folders.problem;
    EXPECT_EQ(fs::path(folders.run).parent_path(), root_ / "state/qtl/batch");
    ASSERT_EQ(folders.printers.size(), 1u);
    EXPECT_TRUE(fs::is_directory(folders.printers[0]));

    // Nor a state folder: the front end's advice ends the message.
    std::ofstream(root_ / "file") << "not a folder";
    ::setenv("XDG_STATE_HOME", (root_ / "file/state").c_str(), 1);
    const RunFolders none = MakeRunFolders(PlanFor(1), "tool-batch", "run it elsewhere");
    EXPECT_EQ(none.problem,
              "cannot make a working folder for the printers, neither in the current folder nor "
              "in the state folder: run it elsewhere");
    EXPECT_TRUE(none.printers.empty());
}

}  // namespace
}  // namespace qtl::batch
