#include "qtl/state_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied, because the setenv or unsetenv that follows may invalidate the text getenv
            // points to.
            old_ = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Not a copy: the name must outlive the object, as the string literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StateDir, FollowsXdgStateHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // A relative XDG_STATE_HOME counts as unset, as the XDG rules ask; with HOME missing too the
    // path is empty.
    const Case cases[] = {
        {"/x/state", "/home/t", "/x/state/qtl"},
        {nullptr, "/home/t", "/home/t/.local/state/qtl"},
        {"relative", "/home/t", "/home/t/.local/state/qtl"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(qtl::StateDirPath().string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(StateDir, EnsureCreatesAPrivateFolderWithItsParents) {
    const auto base =
        std::filesystem::temp_directory_path() / ("qtl-state-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    ScopedEnv xdg("XDG_STATE_HOME", (base / "a" / "b").c_str());
    std::error_code error;
    const auto dir = qtl::EnsureStateDir(error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(dir, base / "a" / "b" / "qtl");
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    // The mask drops the file type and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::filesystem::remove_all(base);
}

TEST(StateDir, EnsureReportsAFileInTheWay) {
    const auto base =
        std::filesystem::temp_directory_path() / ("qtl-state-file-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    {
        // A plain file takes the very name the folder needs, so the folder cannot be created.
        FILE* f = std::fopen((base / "qtl").c_str(), "w");
        std::fclose(f);
    }
    ScopedEnv xdg("XDG_STATE_HOME", base.c_str());
    std::error_code error;
    EXPECT_TRUE(qtl::EnsureStateDir(error).empty());
    EXPECT_TRUE(error);
    std::filesystem::remove_all(base);
}

TEST(StateDir, MissingParentsArePrivateWhateverTheUmask) {
    const auto base =
        std::filesystem::temp_directory_path() / ("qtl-state-umask-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    ScopedEnv xdg("XDG_STATE_HOME", (base / "a" / "b").c_str());
    const mode_t old = ::umask(0);
    std::error_code error;
    const auto dir = qtl::EnsureStateDir(error);
    ::umask(old);
    ASSERT_FALSE(error) << error.message();
    for (const auto& folder : {base, base / "a", base / "a" / "b", dir}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    std::filesystem::remove_all(base);
}

// A state folder that someone else controls is refused and left as it is.
TEST(StateDir, AFolderOthersControlIsRefused) {
    const auto base = std::filesystem::temp_directory_path() /
                      ("qtl-state-foreign-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "elsewhere");
    struct Case {
        const char* name;
        void (*plant)(const std::filesystem::path& base);
        const char* reason;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link",
         [](const std::filesystem::path& b) {
             std::filesystem::create_symlink(b / "elsewhere", b / "x" / "qtl");
         },
         "symbolic link", false},
        {"open to others",
         [](const std::filesystem::path& b) {
             std::filesystem::create_directory(b / "x" / "qtl");
             ::chmod((b / "x" / "qtl").c_str(), 0777);
         },
         "may be written by other users", false},
        {"a parent open to others",
         [](const std::filesystem::path& b) { ::chmod((b / "x").c_str(), 0777); },
         "above the state folder", false},
        {"another user's",
         [](const std::filesystem::path& b) {
             std::filesystem::create_directory(b / "x" / "qtl");
             (void)!::chown((b / "x" / "qtl").c_str(), 61702, 61702);
         },
         "not to you", true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        std::filesystem::remove_all(base / "x");
        std::filesystem::create_directory(base / "x");
        ::chmod((base / "x").c_str(), 0700);
        c.plant(base);
        ScopedEnv xdg("XDG_STATE_HOME", (base / "x").c_str());
        EXPECT_NE(qtl::StateDirProblem().find(c.reason), std::string::npos)
            << c.name << ": " << qtl::StateDirProblem();
        std::error_code error;
        EXPECT_TRUE(qtl::EnsureStateDir(error).empty()) << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(base / "elsewhere")) << c.name;
    }
    std::filesystem::remove_all(base);
}

}  // namespace
