// The pieces behind the history: SHA-256, the kept logs, the JSON numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "history.h"
#include "json_reader.h"
#include "json_writer.h"
#include "sha256.h"

namespace carrow_cli {
namespace {

// Checks SHA-256 against known digests, then runs the history store on a real folder under /tmp.
// The fixture gives each store test a fresh folder and removes it with all its content afterwards.
// One store test keeps copies of a log until the oldest has to go. The other turns a record into a
// JSON line, appends it twice and parses what comes back, so writer, store and reader are held
// against each other.
TEST(Sha256Test, KnownDigests) {
    struct Case {
        std::string data;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Two blocks: the padding does not fit behind 56 bytes.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256Hex(c.data), c.digest) << c.data.size() << " bytes";
    }
    // Fed in uneven pieces, the digest is the same.
    Sha256 pieces;
    // The 56 bytes go in as eight updates of 7. Together they stay below one 64-byte block, so
    // Update has to hold them back until FinishHex pads them.
    const std::string data = cases[2].data;
    for (std::size_t i = 0; i < data.size(); i += 7) {
        pieces.Update(std::string_view(data).substr(i, 7));
    }
    EXPECT_EQ(pieces.FinishHex(), cases[2].digest);
}

class HistoryStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/carrow-history-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(HistoryStoreTest, KeepsTheNewestLogsOnly) {
    const HistoryStore store(folder_);
    const std::string source = (folder_ / "Carrow.log").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // KeepLog reads the file.
    std::ofstream(source) << "log text";
    const std::int64_t start = 1700000000000;  // 2023-11-14T22:13:20Z
    std::string first;
    std::string last;
    // Five logs more than the limit, one second apart, so that their time stamps differ and their
    // age order is clear.
    for (std::size_t i = 0; i < kKeptLogs + 5; ++i) {
        const auto kept =
            store.KeepLog(source, start + static_cast<std::int64_t>(i) * 1000, "settings read");
        ASSERT_TRUE(kept) << kept.failure().message;
        (i == 0 ? first : last) = *kept;
    }
    EXPECT_EQ(first, "logs/20231114T221320.000Z-settings-read.log");
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "logs")) {
        EXPECT_EQ(std::ifstream(entry.path()).rdbuf() != nullptr, true);
        ++count;
    }
    EXPECT_EQ(count, kKeptLogs);
    EXPECT_FALSE(std::filesystem::exists(folder_ / first)) << "the oldest is removed";
    EXPECT_TRUE(std::filesystem::exists(folder_ / last));

    // The same start time again: a name of its own, nothing overwritten.
    const auto again = store.KeepLog(source, start + (kKeptLogs + 4) * 1000, "settings read");
    ASSERT_TRUE(again) << again.failure().message;
    EXPECT_NE(*again, last);
}

TEST_F(HistoryStoreTest, LinesAreAppendedWholeAndReadBackInOrder) {
    const HistoryStore store(folder_);
    const auto missing = store.ReadLines();
    ASSERT_TRUE(missing) << "a missing history is an empty one";
    EXPECT_TRUE(missing->empty());

    HistoryRecord record;
    record.operation = "download";
    // The quotes and the line break must be escaped: a raw line break would split the record and
    // ReadLines would count too many lines.
    record.printer = "Talvik \"Ü\"\nLine";
    record.filePath = "a.MOD";
    record.file = FileDigest{3, Sha256Hex("abc")};
    record.result = 0x6ba;
    record.exitStatus = 1;
    record.timeScale = 0.02;
    for (int i = 0; i < 2; ++i) {
        const Status appended = store.Append(HistoryLine(record));
        ASSERT_TRUE(appended) << appended.failure().message;
    }
    const auto read = store.ReadLines();
    ASSERT_TRUE(read) << read.failure().message;
    const std::vector<std::string>& lines = *read;
    ASSERT_EQ(lines.size(), 2u);
    std::string error;
    const auto value = ReadJson(lines[1], &error);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(value->Find("printer")->text, record.printer);
    EXPECT_EQ(value->Find("result_hex")->text, "0x6ba");
    EXPECT_EQ(value->Find("time_scale")->number, 0.02);
    EXPECT_TRUE(value->Find("identifiers_before")->IsNull());
    EXPECT_EQ(value->Find("file")->Find("size")->number, 3);
    // The parsed number would also equal 0.02 if the line held a long run of digits; only the text
    // shows that the short form is written.
    EXPECT_TRUE(lines[1].find("\"time_scale\":0.02,") != std::string::npos) << lines[1];

    // A folder in the file's place: the reason, not a crash.
    const HistoryStore blocked(folder_ / "nowhere");
    const Status refused = blocked.Append("{}");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.failure().message.find("cannot open"), std::string::npos)
        << refused.failure().message;
}

}  // namespace
}  // namespace carrow_cli
