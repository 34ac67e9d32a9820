/*
 * Checks how paths are screened before they are read, and how a file is read whole under a size
 * limit. The fixture builds a folder with a ten-byte file, a symbolic link to it and a FIFO, and
 * the tests run both functions over these. Refusals are compared by their exact wording, so a
 * changed message has to be changed here too.
 */
#include "qtl/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qtl {
namespace {

namespace fs = std::filesystem;

class RegularFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/regular-file-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        // Ten bytes, so that the limits 10 and 9 in the snapshot test lie exactly at the size and
        // one below it.
        std::ofstream(folder_ / "file.mod", std::ios::binary) << "0123456789";
        fs::create_symlink(folder_ / "file.mod", folder_ / "link.mod");
        ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// Nothing that is not a regular file is opened, and a FIFO without a writer
// is refused at once instead of being waited on.
TEST_F(RegularFile, OnlyRegularFilesAreOpenedAndNothingBlocks) {
    struct Case {
        std::string path;
        const char* why;  // empty: it opens
    };
    const Case cases[] = {
        {(folder_ / "file.mod").string(), ""},
        {(folder_ / "link.mod").string(), ""},
        {(folder_ / "fifo").string(), "it is a FIFO (named pipe), not a regular file"},
        {folder_.string(), "it is a folder, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {(folder_ / "missing").string(), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RegularFileProblem(c.path), c.why);
    }
}

TEST_F(RegularFile, SnapshotsAreWholeAndBounded) {
    // The limit is inclusive: ten bytes under a limit of 10 are read in full, here through the
    // link.
    FileSnapshot whole = ReadFileSnapshot((folder_ / "link.mod").string(), 10);
    EXPECT_EQ(whole.status, FileSnapshot::Status::kOk);
    EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), "0123456789");

    FileSnapshot large = ReadFileSnapshot((folder_ / "file.mod").string(), 9);
    EXPECT_EQ(large.status, FileSnapshot::Status::kTooLarge);
    // The real size is still reported when the limit of 9 refuses the file, while no part of the
    // content is handed out.
    EXPECT_EQ(large.size, 10);
    EXPECT_TRUE(large.bytes.empty());

    EXPECT_EQ(ReadFileSnapshot((folder_ / "fifo").string(), 9).status,
              FileSnapshot::Status::kCannotOpen);
}

}  // namespace
}  // namespace qtl
