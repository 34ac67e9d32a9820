#include "one_off_printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "qtl/spooler.h"
#include "qtl/text.h"
#include "temp_dir.h"

namespace qtlops {
namespace {

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A printer table and TMPDIR of the test's own; the process's variables
// come back afterwards.
class OneOffPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Keep("QTL_REGISTRY", registry_);
        Keep("QTL_RUNTIME_DIR", runtime_);
        Keep("TMPDIR", tmp_);
        table_ = folder_.Write("registry.reg", "REGEDIT4\n");
        std::filesystem::create_directory(folder_.path() / "tmp");
        ::setenv("QTL_REGISTRY", table_.c_str(), 1);
        ::setenv("QTL_RUNTIME_DIR", (folder_.path() / "run").c_str(), 1);
        ::setenv("TMPDIR", (folder_.path() / "tmp").c_str(), 1);
    }
    void TearDown() override {
        Restore("QTL_REGISTRY", registry_);
        Restore("QTL_RUNTIME_DIR", runtime_);
        Restore("TMPDIR", tmp_);
    }
    static void Keep(const char* name, std::optional<std::string>& kept) {
        if (const char* value = std::getenv(name)) {
            kept = value;
        }
    }
    static void Restore(const char* name, const std::optional<std::string>& kept) {
        if (kept) {
            ::setenv(name, kept->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::size_t PrivateFolders() const {
        const auto entries = std::filesystem::directory_iterator(folder_.path() / "tmp");
        return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
    }

    qtlloader::testing::TempDir folder_;
    std::filesystem::path table_;
    std::optional<std::string> registry_, runtime_, tmp_;
};

TEST_F(OneOffPrinterTest, AMissingNodeIsRefusedBeforeAnythingIsMade) {
    OneOffPrinter printer;
    const std::string missing = (folder_.path() / "ttyNone").string();
    const OneOffPrinter::Prepared prepared = printer.Prepare(missing, "COM1:");
    EXPECT_EQ(prepared.problem, OneOffPrinter::Problem::NoDevice);
    EXPECT_NE(prepared.message.find(missing), std::string::npos) << prepared.message;
    EXPECT_EQ(PrivateFolders(), 0u);
    EXPECT_EQ(std::getenv("QTL_REGISTRY"), table_.string());
}

TEST_F(OneOffPrinterTest, ThePrinterLivesInAPrivateCopyThatGoesWithTheObject) {
    const std::string device = folder_.Write("ttyFake", "").string();
    const std::string before = Contents(table_);
    {
        OneOffPrinter printer;
        const OneOffPrinter::Prepared prepared = printer.Prepare(device, "COM3:");
        ASSERT_EQ(prepared.problem, OneOffPrinter::Problem::None) << prepared.message;
        EXPECT_EQ(prepared.printer, OneOffPrinterName(device));
        const std::string privateTable = std::getenv("QTL_REGISTRY");
        EXPECT_NE(privateTable, table_.string());
        EXPECT_TRUE(privateTable.starts_with((folder_.path() / "tmp").string())) << privateTable;
        const auto entry = qtl::spooler::FindPrinter(qtl::Utf8ToUtf16(prepared.printer));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->port, u"COM3:");
        EXPECT_EQ(qtl::Utf16ToUtf8(entry->device), device);
        EXPECT_EQ(PrivateFolders(), 1u);
    }
    // The user's own table is as it was, and the private copy has gone.
    EXPECT_EQ(Contents(table_), before);
    EXPECT_EQ(PrivateFolders(), 0u);
}

}  // namespace
}  // namespace qtlops
