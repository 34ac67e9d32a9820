#include "qtl/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "qtl/testing/full_disk.h"
#include "qtl/testing/other_user.h"

namespace qtl {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names in `folder` (temporary files would show here).
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/atomic-file-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(AtomicFile, ReplacesKeepingModeAndLinkAndLeavesNoTemporaryFile) {
    const fs::path file = folder_ / "table.reg";
    WriteAll(file, "old contents");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    fs::create_symlink(file, folder_ / "link.reg");

    EXPECT_EQ(ReplaceFileContents((folder_ / "link.reg").string(), "new contents"), 0u);
    EXPECT_EQ(ReadAll(file), "new contents");
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.reg"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(folder_), (std::vector<std::string>{"link.reg", "table.reg"}));

    // A new file gets the usual mode of a new file.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(ReplaceFileContents((folder_ / "new.ini").string(), "x"), 0u);
    ::umask(mask);
    ASSERT_EQ(::stat((folder_ / "new.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A link is followed only when no other user can have planted it; a
// dangling one is never followed to create a file where it points.
TEST_F(AtomicFile, FollowsOnlyTrustedLinksAndNeverADanglingOne) {
    const std::string victim = (folder_ / "victim").string();
    WriteAll(victim, "precious\n");
    const fs::path ghost = folder_ / "ghost";
    const fs::path open = folder_ / "open";
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    fs::create_symlink(victim, open / "out.ini");         // root's link, but others write there
    fs::create_symlink(ghost, folder_ / "dangling.ini");  // a private folder, dangling
    const bool asRoot = qtl::testing::OtherUserUnavailable().empty();
    const std::string shared = qtl::testing::MakeSharedFolder(folder_.string());
    ::chmod(folder_.c_str(), 0755);
    std::vector<std::string> refused = {(open / "out.ini").string(),
                                        (folder_ / "dangling.ini").string()};
    if (asRoot) {
        for (const auto& [name, to] : {std::pair{"planted.ini", victim},
                                       std::pair{"planted-dangling.ini", ghost.string()}}) {
            const std::string at = shared + "/" + name;
            ASSERT_TRUE(
                qtl::testing::AsIntruder([&] { return ::symlink(to.c_str(), at.c_str()) == 0; }));
            refused.push_back(at);
        }
    }
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        AtomicFileWriter writer;
        EXPECT_FALSE(writer.Open(path));
        EXPECT_EQ(writer.Error(), ERROR_ACCESS_DENIED);
        EXPECT_NE(writer.Problem().find(path), std::string::npos) << writer.Problem();
        EXPECT_EQ(ReplaceFileContents(path, "settings\n"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(WriteTargetOf(path), path);
        EXPECT_TRUE(fs::is_symlink(path));
    }
    EXPECT_EQ(ReadAll(victim), "precious\n");
    EXPECT_FALSE(fs::exists(ghost));
    if (!asRoot) {
        GTEST_SKIP() << "links planted by a second user: " << qtl::testing::OtherUserUnavailable();
    }
}

TEST_F(AtomicFile, AnAbandonedOrFailedWriteLeavesTheOldFileAsItWas) {
    const fs::path file = folder_ / "settings.ini";
    WriteAll(file, "old");
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open(file.string()));
        writer.Write("half of the new");
        EXPECT_EQ(ReadAll(file), "old");  // nothing is visible before Commit
    }
    EXPECT_EQ(ReadAll(file), "old");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"settings.ini"});

    EXPECT_EQ(ReplaceFileContents((folder_ / "missing/settings.ini").string(), "x"),
              ERROR_CANNOT_MAKE);
}

// Only a regular file is replaced: a folder, a FIFO, a device node or a link
// to one keeps its name and kind, and no temporary file is left. The nodes are
// made in the test's own folder, so a fault here can never replace a device
// of the system.
TEST_F(AtomicFile, SomethingOtherThanARegularFileIsNeverReplaced) {
    fs::create_directory(folder_ / "folder");
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink(folder_ / "fifo", folder_ / "link-to-fifo");
    // The numbers of the system's "full" device; needs the right to make nodes.
    const bool device = ::mknod((folder_ / "device").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
    if (device) {
        fs::create_symlink(folder_ / "device", folder_ / "link-to-device");
    }
    struct Case {
        const char* name;
        mode_t kind;
    };
    std::vector<Case> cases = {{"folder", S_IFDIR}, {"fifo", S_IFIFO}, {"link-to-fifo", S_IFIFO}};
    if (device) {
        cases.push_back({"device", S_IFCHR});
        cases.push_back({"link-to-device", S_IFCHR});
    }
    const std::vector<std::string> before = Names(folder_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder_ / c.name;
        EXPECT_EQ(ReplaceFileContents(path.string(), "new contents"), ERROR_CANNOT_MAKE);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, c.kind);
        EXPECT_EQ(Names(folder_), before);
    }
    if (!device) {
        std::cout << "[ INFO ] no device node rows: making nodes needs root\n";
    }
}

// A name that turns into something other than a regular file while the new
// contents are written is not replaced either.
TEST_F(AtomicFile, ANameThatBecameAFifoDuringTheWriteIsNotReplaced) {
    const fs::path file = folder_ / "settings.ini";
    WriteAll(file, "old");
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(file.string()));
    writer.Write("new");
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(writer.Commit(), ERROR_CANNOT_MAKE);
    EXPECT_TRUE(fs::is_fifo(file));
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"settings.ini"});
}

TEST(AtomicFileFullDisk, AFullDiskKeepsTheOldFileByteForByte) {
    testing::SmallDisk disk(64);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    const fs::path file = fs::path(disk.Path()) / "old.ini";
    std::string old;
    for (int i = 0; i < 3000; ++i) {
        old.push_back(static_cast<char>('a' + i % 26));
    }
    WriteAll(file, old);
    disk.Fill();

    EXPECT_EQ(ReplaceFileContents(file.string(), std::string(100000, 'n')), ERROR_DISK_FULL);
    EXPECT_EQ(ReadAll(file), old);
    EXPECT_EQ(Names(disk.Path()), (std::vector<std::string>{"filler", "old.ini"}));
}

}  // namespace
}  // namespace qtl
