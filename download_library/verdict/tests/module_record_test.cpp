// Finding a file's module identification record, reading the printer's
// identifier of one type, and the checks made before a file is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "download_verdict.h"

namespace carrow_verdict {
namespace {

struct RecordCase {
    // Becomes part of the test's name through the generator at the end of the list, so it must be
    // unique and consist of letters, digits and underscores.
    const char* name;
    // A std::string, with literals ending in s, so that a zero byte in the data is kept instead of
    // ending it.
    std::string data;
    const char* extension;
    std::optional<std::string> record;
};

class ModuleRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ModuleRecordTest, FindsTheRecordWholeAndInPieces) {
    const RecordCase& c = GetParam();
    EXPECT_EQ(FindModuleRecord(c.data, c.extension), c.record);

    // One byte at a time: a record split across reads is found all the same.
    ModuleRecordScanner scanner(c.extension);
    for (const char byte : c.data) {
        scanner.Feed(std::string_view(&byte, 1));
    }
    scanner.Finish();
    EXPECT_EQ(scanner.Record(), c.record);
}

using namespace std::string_literals;

// The length case holds 299 letters before " X.MOD". The capture is full at the blank, the letters
// alone do not end in .MOD, and no marker follows, so nothing is found. In "FW .MOD" the last word
// is exactly as long as the extension and fails for that reason. The FPGA record has no byte after
// it and is completed by Finish.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleRecordTest,
    ::testing::Values(
        RecordCase{"sample_firmware",
                   "QTL7300 firmware image\r\n$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\r\n\x1d\x4b"s,
                   ".MOD", "QTL7300 FW 2.00 QTLFW200.MOD"},
        RecordCase{"ended_by_semicolon_trailing_blanks", "$MOD$ LOADER 2.02 QTLLD202.FRM  ;x"s,
                   ".FRM", "LOADER 2.02 QTLLD202.FRM"},
        RecordCase{"runs_to_end_of_data", "xx$MOD$ FPGA 3.20 QTLFP320.PGA"s, ".PGA",
                   "FPGA 3.20 QTLFP320.PGA"},
        RecordCase{"other_type_is_not_this_record", "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\n"s, ".FRM",
                   std::nullopt},
        RecordCase{"lower_case_extension_is_not_as_reported", "$MOD$ FW 2.00 qtlfw200.mod\n"s,
                   ".MOD", std::nullopt},
        RecordCase{"extension_alone_is_no_file_name", "$MOD$ FW .MOD\n"s, ".MOD", std::nullopt},
        RecordCase{"skips_an_unfit_marker_for_a_later_one",
                   "$MOD$ not a record\n$$MOD$ MSR 1.06 QTLMS106.MSR\0"s, ".MSR",
                   "MSR 1.06 QTLMS106.MSR"},
        RecordCase{"marker_then_control_byte", "$MOD$\n"s, ".MOD", std::nullopt},
        RecordCase{"no_marker", std::string(1000, 'A'), ".MOD", std::nullopt},
        RecordCase{"text_past_the_length_limit_is_cut",
                   "$MOD$ "s + std::string(kMaxRecordLength, 'A') + " X.MOD\n", ".MOD",
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct IdentifierCase {
    const char* identifiers;
    const char* extension;
    const char* identifier;
};

TEST(IdentifierOfTypeTest, SplitsLikeTheDialog) {
    // Three types in one text: for .FRM the search must go back from the extension to the second
    // marker, not the first.
    const char* const all =
        "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD $MOD$ LOADER 2.01 QTLLD201.FRM $MOD$ MSR 1.05 "
        "QTLMS105.MSR";
    const IdentifierCase cases[] = {
        {all, ".MOD", "QTL7300 FW 1.23 QTLFW123.MOD"},
        {all, ".FRM", "LOADER 2.01 QTLLD201.FRM"},
        {all, ".MSR", "MSR 1.05 QTLMS105.MSR"},
        {all, ".PGA", ""},
        {"", ".MOD", ""},
        {"QTLFW123.MOD without marker", ".MOD", ""},
        {"A.MOD $MOD$ B.MOD", ".MOD", ""},  // the first .MOD decides
    };
    for (const IdentifierCase& c : cases) {
        EXPECT_EQ(IdentifierOfType(c.identifiers, c.extension), c.identifier)
            << c.identifiers << " " << c.extension;
    }
}

class DownloadFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep folders apart when several tests run at the same time.
        folder_ = std::filesystem::temp_directory_path() /
                  ("verdict-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    // Removes the whole folder, including the directory and the FIFO that a test creates itself.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Write(const std::string& name, const std::string& data) {
        const std::filesystem::path path = folder_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when the path is returned. Binary mode keeps the bytes and their count as
        // given.
        std::ofstream(path, std::ios::binary) << data;
        return path.string();
    }

    std::filesystem::path folder_;
};

TEST_F(DownloadFileTest, AFileWithRecordMayBeSent) {
    // Bigger than one read block, the record behind the first block.
    const std::string data = std::string(70000, '\x01') + "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\r\n";
    // The name is lower case on purpose: a file name matches in any letter case, while the record
    // inside must match exactly.
    const DownloadFileFacts facts = InspectDownloadFile(Write("fw.mod", data), ".MOD");
    EXPECT_TRUE(facts.readable);
    EXPECT_EQ(facts.size, data.size());
    EXPECT_TRUE(facts.extensionMatches);
    EXPECT_EQ(facts.record, "QTL7300 FW 2.00 QTLFW200.MOD");
    EXPECT_EQ(RefusalOf(facts), std::nullopt);
}

TEST_F(DownloadFileTest, RefusesEmptyMistypedAndUnreadableFiles) {
    const DownloadFileFacts empty = InspectDownloadFile(Write("EMPTY.MOD", ""), ".MOD");
    EXPECT_EQ(RefusalOf(empty), FileRefusal::Empty);
    EXPECT_EQ(DescribeRefusal(FileRefusal::Empty, empty, "EMPTY.MOD", ".MOD"),
              "EMPTY.MOD is empty: there is nothing to send.");

    // Both checks use the requested type independently: the name does not end in .MOD, and the
    // .FRM record inside is no record for .MOD.
    const DownloadFileFacts mistyped =
        InspectDownloadFile(Write("QTLLD202.FRM", "$MOD$ LOADER 2.02 QTLLD202.FRM\n"), ".MOD");
    EXPECT_EQ(RefusalOf(mistyped), FileRefusal::ExtensionMismatch);
    EXPECT_EQ(mistyped.record, std::nullopt);
    EXPECT_EQ(DescribeRefusal(FileRefusal::ExtensionMismatch, mistyped, "QTLLD202.FRM", ".MOD"),
              "QTLLD202.FRM is not a .MOD file (its name must end in .MOD).");

    // "MOD" is shorter than ".MOD", so the length test refuses it before any character is
    // compared.
    const DownloadFileFacts noExtension = InspectDownloadFile(Write("MOD", "data"), ".MOD");
    EXPECT_EQ(RefusalOf(noExtension), FileRefusal::ExtensionMismatch);

    const DownloadFileFacts missing = InspectDownloadFile((folder_ / "none.MOD").string(), ".MOD");
    EXPECT_EQ(RefusalOf(missing), FileRefusal::Unreadable);
    // The wording comes from the system, so the test asks only that there is some.
    EXPECT_NE(missing.readError, "");

    // The name fits the extension, so the refusal can only come from the check for a regular file.
    std::filesystem::create_directories(folder_ / "dir.MOD");
    const DownloadFileFacts folder = InspectDownloadFile((folder_ / "dir.MOD").string(), ".MOD");
    EXPECT_EQ(RefusalOf(folder), FileRefusal::Unreadable);

    // A FIFO with no writer is refused at once instead of waited on.
    ASSERT_EQ(::mkfifo((folder_ / "fifo.MOD").c_str(), 0600), 0);
    const DownloadFileFacts fifo = InspectDownloadFile((folder_ / "fifo.MOD").string(), ".MOD");
    EXPECT_EQ(RefusalOf(fifo), FileRefusal::Unreadable);
    EXPECT_EQ(fifo.readError, "it is not a regular file");
}

}  // namespace
}  // namespace carrow_verdict
