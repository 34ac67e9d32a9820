#include "qtl/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/full_disk.h"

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
