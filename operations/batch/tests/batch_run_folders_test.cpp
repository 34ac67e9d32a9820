// The folders of a run: a new one for the run that never takes a name
// already there, one per printer in it, and the state folder when the
// current folder cannot hold them.
#include "batch_run_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "batch_worker.h"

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

// Who else may rename what is in the current folder decides whether the run
// goes there: another user could swap the run's folder for a link.
TEST_F(RunFoldersTest, ARunIsMadeInTheCurrentFolderOnlyWhenNoOtherUserCanRenameInIt) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: this user
        bool inCurrent;
    };
    const Case cases[] = {
        {"writable by all, no sticky bit", 0777, 0, false},
        {"writable by its group, no sticky bit", 0775, 0, false},
        {"writable by all, sticky", 01777, 0, true},
        {"writable by this user alone", 0755, 0, true},
        {"another user's, sticky", 01777, 65534, false},
    };
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path current = root_ / c.name;
        fs::create_directory(current);
        ASSERT_EQ(::chmod(current.c_str(), c.mode), 0);
        if (c.owner != 0 && ::chown(current.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
            continue;  // only root gives a folder away
        }
        ASSERT_EQ(::chdir(current.c_str()), 0);
        const RunFolders folders = MakeRunFolders(PlanFor(1), "tool-batch", "run it elsewhere");
        ASSERT_TRUE(folders) << folders.problem;
        ASSERT_EQ(folders.printers.size(), 1u);
        if (c.inCurrent) {
            EXPECT_EQ(fs::path(folders.run).parent_path(), current);
            EXPECT_EQ(folders.notice, "");
        } else {
            EXPECT_EQ(fs::path(folders.run).parent_path(), root_ / "state/qtl/batch");
            EXPECT_TRUE(fs::is_empty(current));
            EXPECT_NE(folders.notice.find(current.string()), std::string::npos) << folders.notice;
            EXPECT_NE(folders.notice.find("state folder instead"), std::string::npos);
        }
    }
    // The reason names the folder with its control characters made visible.
    const fs::path odd = root_ / "odd\x1b[2Jname";
    fs::create_directory(odd);
    ::chmod(odd.c_str(), 0777);
    EXPECT_EQ(OthersMayRenameIn(odd),
              "other users may write the folder " + (root_ / "odd\\x1b[2Jname").string() +
                  " and it has no sticky bit, so one of them could swap the run's folder for "
                  "a link");
}

// A working folder put under the printer's folder's name after it was made
// (a link to a folder of value, or another folder) gets no worker and no file.
TEST_F(RunFoldersTest, AWorkerRefusesAWorkingFolderReplacedSinceItWasMade) {
    const fs::path valuable = root_ / "valuable";
    fs::create_directory(valuable);
    const fs::path theirs = root_ / "theirs";
    fs::create_directory(theirs);
    fs::create_directory(theirs / "01-Line 0");
    struct Case {
        const char* name;
        bool swapRun;  // else the printer's folder itself
        bool toLink;   // else to another real folder
        const char* problem;
    };
    const Case cases[] = {
        {"printer's folder becomes a link", false, true, "replaced by a symbolic link"},
        {"printer's folder becomes another folder", false, false, "replaced by another folder"},
        {"run's folder becomes a link", true, true, "replaced by another folder"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path current = root_ / ("current" + std::to_string(++n));
        fs::create_directory(current);
        ASSERT_EQ(::chdir(current.c_str()), 0);
        const RunFolders folders = MakeRunFolders(PlanFor(1), "tool-batch", "run it elsewhere");
        ASSERT_TRUE(folders) << folders.problem;
        ASSERT_EQ(folders.made.size(), 1u);
        const fs::path swapped = c.swapRun ? fs::path(folders.run) : fs::path(folders.printers[0]);
        fs::rename(swapped, current / "moved-away");
        if (c.toLink) {
            fs::create_directory_symlink(c.swapRun ? theirs : valuable, swapped);
        } else {
            fs::create_directory(swapped);
        }
        Worker worker;
        const WorkerStart started = worker.Start("/bin/sh", {"-c", "echo planted > file"},
                                                 folders.printers[0], "out.txt", folders.made[0]);
        EXPECT_FALSE(started);
        EXPECT_NE(started.problem.find(c.problem), std::string::npos) << started.problem;
        EXPECT_NE(started.problem.find("the step was not run"), std::string::npos);
        EXPECT_FALSE(worker.Running());
        EXPECT_TRUE(fs::is_empty(valuable));
        EXPECT_TRUE(fs::is_empty(theirs / "01-Line 0"));
    }

    // The folder as it was made takes the worker and its output.
    const fs::path current = root_ / "kept";
    fs::create_directory(current);
    ASSERT_EQ(::chdir(current.c_str()), 0);
    const RunFolders folders = MakeRunFolders(PlanFor(1), "tool-batch", "run it elsewhere");
    ASSERT_TRUE(folders) << folders.problem;
    Worker worker;
    const WorkerStart started = worker.Start("/bin/sh", {"-c", "echo written > file; echo err >&2"},
                                             folders.printers[0], "out.txt", folders.made[0]);
    ASSERT_TRUE(started) << started.problem;
    EXPECT_EQ(worker.Reap(), 0);
    std::string written;
    std::getline(std::ifstream(folders.printers[0] + "/file"), written);
    EXPECT_EQ(written, "written");
    std::string err;
    std::getline(std::ifstream(folders.printers[0] + "/out.txt"), err);
    EXPECT_EQ(err, "err");
}

}  // namespace
}  // namespace qtl::batch
