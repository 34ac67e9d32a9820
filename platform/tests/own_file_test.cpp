/*
 * Checks which existing names a program may open for its own output, and that a refusal leaves the
 * file behind the name unchanged. The tests set up a name as a plain file, link, FIFO, device or
 * hard link, then try to write one line through it. Where a refusal is expected, they compare the
 * contents of a victim file with its first text, since an open that truncates before it checks
 * would already have done the damage. The cases with a second user are skipped where none is
 * available.
 */
#include "qtl/own_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "qtl/testing/file_text.h"
#include "qtl/testing/other_user.h"

namespace {

namespace fs = std::filesystem;
using qtl::OwnFileOptions;
using qtl::testing::ReadFileText;

constexpr const char* kPrecious = "root:x:0:0:precious\n";

// Each test gets a fresh folder with a victim file in it. mkdtemp makes the folder with mode 0700,
// so SetUp widens it to 0755; otherwise a second user could not reach the paths below it.
class OwnFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char base[] = "/tmp/own-file-test-XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        base_ = base;
        ::chmod(base, 0755);
        victim_ = base_ + "/victim";
        std::ofstream(victim_) << kPrecious;
    }
    void TearDown() override { fs::remove_all(base_); }

    // Opens the path and writes one four-byte line; true means that both steps worked. The problem
    // and error are copied out whether or not the open succeeded, so callers can check why a name
    // was refused.
    static bool Write(const std::string& path, const OwnFileOptions& options,
                      std::string* problem = nullptr, int* error = nullptr) {
        const qtl::OwnFile file = qtl::OpenOwnFile(path, options);
        if (problem != nullptr) {
            *problem = file.problem;
        }
        if (error != nullptr) {
            *error = file.error;
        }
        return file && ::write(file.fd.get(), "log\n", 4) == 4;
    }

    std::string base_;
    std::string victim_;
};

TEST_F(OwnFileTest, CreatesAppendsAndReplacesFilesOfThisUser) {
    const std::string path = base_ + "/Carrow.log";
    OwnFileOptions append;
    append.permissions = 0640;
    ASSERT_TRUE(Write(path, append));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_TRUE(Write(path, append));
    // Two appends leave two lines, while the single replace below leaves one, which shows that the
    // old contents were dropped.
    EXPECT_EQ(ReadFileText(path), "log\nlog\n");
    OwnFileOptions replace;
    replace.mode = OwnFileOptions::Mode::kReplace;
    ASSERT_TRUE(Write(path, replace));
    EXPECT_EQ(ReadFileText(path), "log\n");
}

// Links that another user may have put at the name are never written
// through; links nobody else can have made are followed when asked.
TEST_F(OwnFileTest, FollowsOnlyLinksNoOtherUserCanHavePlanted) {
    const std::string privateFolder = base_ + "/private";
    ASSERT_EQ(::mkdir(privateFolder.c_str(), 0700), 0);
    const std::string ownLink = privateFolder + "/trace";
    ASSERT_EQ(::symlink(victim_.c_str(), ownLink.c_str()), 0);
    const std::string dangling = privateFolder + "/dangling";
    ASSERT_EQ(::symlink((base_ + "/ghost").c_str(), dangling.c_str()), 0);
    const std::string openFolder = base_ + "/open";
    ASSERT_EQ(::mkdir(openFolder.c_str(), 0777), 0);
    // mkdir applies the umask, so 0777 under 022 would become 0755. Only the chmod makes the
    // folder writable for others, which is what the refusal of openLink depends on.
    ASSERT_EQ(::chmod(openFolder.c_str(), 0777), 0);
    const std::string openLink = openFolder + "/trace";
    ASSERT_EQ(::symlink(victim_.c_str(), openLink.c_str()), 0);

    OwnFileOptions follow;
    follow.followTrustedLinks = true;
    EXPECT_FALSE(Write(ownLink, OwnFileOptions{}));  // links not asked for
    EXPECT_FALSE(Write(openLink, follow));           // others may write the folder
    std::string problem;
    EXPECT_FALSE(Write(dangling, follow, &problem));  // never creates through a link
    EXPECT_NE(problem.find("does not exist"), std::string::npos) << problem;
    EXPECT_FALSE(fs::exists(base_ + "/ghost"));
    // This must come before the permitted write below, which changes the victim through ownLink.
    EXPECT_EQ(ReadFileText(victim_), kPrecious);

    ASSERT_TRUE(Write(ownLink, follow));
    EXPECT_EQ(ReadFileText(victim_), std::string(kPrecious) + "log\n");
    EXPECT_TRUE(fs::is_symlink(ownLink));

    OwnFileOptions devices = follow;
    devices.allowDevices = true;
    EXPECT_TRUE(Write("/dev/null", devices));
    EXPECT_FALSE(Write("/dev/null", follow));
}

// Another user plants names in a folder both may write (sticky, as /tmp):
// whatever they plant, the victim's file stays byte for byte as it was.
TEST_F(OwnFileTest, NamesPlantedByAnotherUserAreRefusedAndNothingIsEmptied) {
    if (const std::string why = qtl::testing::OtherUserUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string shared = qtl::testing::MakeSharedFolder(base_);
    const std::string target = base_ + "/ghost";
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> plant;  // run as the intruder
        int error;
        const char* said;
    };
    const std::string victim = victim_;
    // ENXIO is what POSIX gives for a non-blocking, write-only open of a FIFO without a reader; a
    // blocking open would wait here for a reader that never comes.
    const Case cases[] = {
        {"link to a file of value",
         [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; }, ELOOP,
         "symbolic link"},
        {"dangling link",
         [&](const std::string& at) { return ::symlink(target.c_str(), at.c_str()) == 0; }, ELOOP,
         "symbolic link"},
        {"the intruder's own file",
         [](const std::string& at) { return static_cast<bool>(std::ofstream(at) << "theirs\n"); },
         EPERM, "belongs to another user"},
        {"a FIFO", [](const std::string& at) { return ::mkfifo(at.c_str(), 0666) == 0; }, ENXIO,
         ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (const auto mode : {OwnFileOptions::Mode::kAppend, OwnFileOptions::Mode::kReplace}) {
            SCOPED_TRACE(c.name);
            // Planted names are not removed between rounds, so each of the 4 * 2 = 8 rounds takes
            // its own, from Carrow0.log to Carrow7.log.
            const std::string path = shared + "/Carrow" + std::to_string(round++) + ".log";
            ASSERT_TRUE(qtl::testing::AsIntruder([&] { return c.plant(path); }));
            const std::string before = fs::is_regular_file(path) ? ReadFileText(path) : "";
            OwnFileOptions options;
            options.mode = mode;
            // Following is switched on, so a planted link is refused because of where it lies and
            // not because links are off.
            options.followTrustedLinks = true;
            std::string problem;
            int error = 0;
            EXPECT_FALSE(Write(path, options, &problem, &error));
            EXPECT_EQ(error, c.error) << problem;
            EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
            EXPECT_NE(problem.find(path), std::string::npos) << problem;
            EXPECT_EQ(ReadFileText(victim_), kPrecious);
            EXPECT_FALSE(fs::exists(target));
            // symlink_status looks at the name itself, so links are left out here. The FIFO is
            // left out too, as reading it would block.
            if (fs::is_regular_file(fs::symlink_status(path))) {
                EXPECT_EQ(ReadFileText(path), before);
            }
        }
    }
}

// A hard link to a file of value has the victim's owner; the count of its
// names gives it away.
TEST_F(OwnFileTest, AFileWithOtherHardLinksIsLeftAlone) {
    const std::string shared = qtl::testing::MakeSharedFolder(base_);
    const std::string path = shared + "/Carrow.log";
    // The test makes this link itself, so it needs no second user. The victim's file now has two
    // names, and its owner alone would not show that.
    ASSERT_EQ(::link(victim_.c_str(), path.c_str()), 0);
    OwnFileOptions replace;
    // Replace is the mode that could empty the file, so the unchanged text below shows that the
    // refusal came before any truncation.
    replace.mode = OwnFileOptions::Mode::kReplace;
    int error = 0;
    EXPECT_FALSE(Write(path, replace, nullptr, &error));
    EXPECT_EQ(error, EMLINK);
    EXPECT_EQ(ReadFileText(victim_), kPrecious);
}

}  // namespace
