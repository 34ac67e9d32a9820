// carrow given files it cannot use: a FIFO or other non-file where a file is
// expected, a file too large to download, an unreadable printer table and a
// settings file on a full disk. Each is refused at once with a message that
// says what is wrong, exit status 1 and nothing sent to the printer; a file
// that was there before stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli_stack.h"
#include "qtl/testing/full_disk.h"

namespace carrow_cli::testing {
namespace {

const std::string kExamples = EXAMPLES_DIR;

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class CarrowBadFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(stack_.Start()) << stack_.Error();
        ASSERT_TRUE(stack_.AddPrinter("Talvik Line 1")) << stack_.Error();
    }
    std::string Work(const std::string& name) const { return stack_.WorkFolder() + "/" + name; }
    // A sparse file of `size` bytes.
    std::string Sized(const std::string& name, off_t size) const {
        const std::string path = Work(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }

    CliStack stack_;
};

TEST_F(CarrowBadFiles, NonFilesAndOversizedFilesAreRefusedBeforeThePrinter) {
    ASSERT_EQ(::mkfifo(Work("pipe").c_str(), 0600), 0);
    std::filesystem::copy_file(kExamples + "/QTL7300.ref", Work("QTL7300.ref"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string said;
    };
    const Case cases[] = {
        {"FIFO to download", {"download", "pipe", "--type", "mod"}, {}, "a FIFO (named pipe)"},
        {"FIFO as settings to send",
         {"settings", "write", "pipe", "--ref", "QTL7300.ref"},
         {},
         "a FIFO (named pipe)"},
        {"FIFO as settings to read into",
         {"settings", "read", "pipe", "--ref", "QTL7300.ref"},
         {},
         "not a regular file"},
        {"FIFO as reference file",
         {"settings", "read", "out.ini", "--ref", "pipe"},
         {},
         "a FIFO (named pipe)"},
        {"FIFO as printer table", {"printers"}, {"QTL_REGISTRY=" + Work("pipe")}, "a FIFO"},
        {"16 MiB + 1 to download",
         {"download", Sized("huge.mod", (16 << 20) + 1)},
         {},
         "at most 16777215 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = stack_.Run(c.args, c.env);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_TRUE(Contains(result.err, c.said)) << result.err;
        EXPECT_FALSE(Contains(result.err, "switched on")) << result.err;
    }
    EXPECT_EQ(stack_.Printer().Received(), "");
}

TEST_F(CarrowBadFiles, APrinterTableThatCannotBeReadIsNotShownAsEmpty) {
    WriteFile(Work("junk.reg"), std::string("\x7f"
                                            "ELF\x02\x01\x01\x00 binary",
                                            16));
    // UTF-16 with the bytes in big-endian order, as no registry editor writes it.
    std::string bigEndian;
    for (char c : std::string("Windows Registry Editor Version 5.00\r\n")) {
        bigEndian += '\0';
        bigEndian += c;
    }
    WriteFile(Work("utf16be.reg"), "\xFE\xFF" + bigEndian);
    std::filesystem::create_directory(Work("folder.reg"));
    struct Case {
        const char* what;
        std::string table;
        const char* said;
    };
    const Case cases[] = {
        {"binary junk", Work("junk.reg"), "does not hold registry text"},
        {"UTF-16BE", Work("utf16be.reg"), "does not hold registry text"},
        {"folder", Work("folder.reg"), "it is a folder"},
        {"device", "/dev/zero", "it is a device"},
        {"over the size limit", Sized("big.reg", (32 << 20) + 1), "larger than the 32 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = stack_.Run({"printers"}, {"QTL_REGISTRY=" + c.table});
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_TRUE(Contains(result.err, "cannot read the printer table " + c.table)) << result.err;
        EXPECT_TRUE(Contains(result.err, c.said)) << result.err;
        EXPECT_FALSE(Contains(result.out, "No printer of the family")) << result.out;
    }
}

// A settings read onto a full disk leaves the file that was there byte for
// byte and says that the disk is full, without hints about the printer.
TEST_F(CarrowBadFiles, ASettingsReadOnAFullDiskKeepsTheOldFile) {
    qtl::testing::SmallDisk disk(64);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    std::filesystem::copy_file(kExamples + "/QTL7300.ref", Work("QTL7300.ref"));
    const std::string old = disk.Path() + "/old.ini";
    std::string before;
    for (int i = 0; i < 3000; ++i) {
        before.push_back(static_cast<char>('A' + i % 26));
    }
    WriteFile(old, before);
    disk.Fill();

    const CliResult result =
        stack_.Run({"settings", "read", old, "--ref", "QTL7300.ref"}, {"QTL_TIME_SCALE=0.25"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(ReadFileText(old), before);
    EXPECT_TRUE(Contains(result.err, "not enough space on the disk")) << result.err;
    EXPECT_FALSE(Contains(result.err, "switched on")) << result.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "old.ini"}));
}

}  // namespace
}  // namespace carrow_cli::testing
