// An old history.jsonl joins the store once; what is not a record is
// skipped and counted, however it is broken.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "qtl/history/jsonl_lines.h"
#include "qtl/unique_fd.h"
#include "store_fixture.h"

namespace history {
namespace {

using ImportTest = StoreFolder;

// The values go into the JSON unescaped, so callers must pass text without quotes or backslashes.
std::string OldLine(const std::string& printer, const std::string& started,
                    const std::string& user) {
    return R"({"operation":"version","printer":")" + printer + R"(","started":")" + started +
           R"(","user":")" + user + R"(","success":true})";
}

TEST_F(ImportTest, AddsTheReadableLinesOnceAndCountsTheRest) {
    const std::filesystem::path old = folder_ / "history.jsonl";
    {
        std::ofstream out(old, std::ios::binary);
        out << OldLine("first", "2024-03-05T14:07:09Z", "alice") << "\n"
            << "not json at all\n"
            << "\n"                              // empty lines are no records
            << std::string(200000, '[') << "\n"  // nested past any bound
            << R"(["an array, not an object"])"
            << "\n"
            << R"({"printer":"bad \xff utf-8"})"
            << "\n"
            << "{\"printer\":\"" << std::string(kMaxRecordBytes + 10, 'x') << "\"}\n"
            << OldLine("second", "2024-03-06T10:00:00Z", "bob") << "\n"
            << R"({"operation":"download","printer":"cut sh)";  // a last line cut short
    }
    Result<Store> store = Store::Open(folder_);
    ASSERT_TRUE(store) << store.message();
    const Result<ImportCount> count = store->Import(old, "carol");
    ASSERT_TRUE(count) << count.message();
    EXPECT_EQ(count->imported, 2u);
    // The six are the plain text, the deep nesting, the array, the bad escape (the raw string
    // leaves \xff as four characters, which JSON does not allow), the overlong line and the last
    // line cut short. The empty line is not among them.
    EXPECT_EQ(count->unreadable, 6u);
    EXPECT_FALSE(count->alreadyImported);

    // Same user, path, device and inode as before, so Import finds its note and adds nothing.
    const Result<ImportCount> again = store->Import(old, "carol");
    ASSERT_TRUE(again) << again.message();
    EXPECT_TRUE(again->alreadyImported);

    const auto records = Listed(*store);
    ASSERT_EQ(records.size(), 2u) << "imported once";
    // The second line is the later one both in the file and by its start time, so it leads a
    // listing that runs newest first.
    EXPECT_EQ(records[0]["printer"], "second");
    EXPECT_EQ(records[0]["user"], "bob") << "an old record keeps its user";
    EXPECT_EQ(records[1]["printer"], "first");
    // The import ran for carol, yet the first record is listed under alice, the user named in its
    // line.
    EXPECT_EQ(Listed(*store, "alice").size(), 1u);
}

TEST(JsonlLines, HandsOnEveryLineAndCutsTheLongOnes) {
    char name[] = "/tmp/qtl-lines-XXXXXX";
    const qtl::UniqueFd fd(::mkstemp(name));
    ASSERT_GE(fd.get(), 0);
    ::unlink(name);
    const std::string text = "a\n\n" + std::string(100, 'b') + "\nlast";
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The write left the offset at the end of the file; without going back, there would be no
    // lines to read.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    std::vector<std::string> lines;
    ASSERT_TRUE(ForEachLine(fd.get(), 10, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    }));
    // With a bound of 10, the hundred letters arrive as 11, one past the bound, which lets a
    // caller tell a cut line from one that just fits. The rest of that line is dropped, not handed
    // on as another line, and the last line needs no newline.
    const std::vector<std::string> expected = {"a", "", std::string(11, 'b'), "last"};
    EXPECT_EQ(lines, expected);
}

TEST(RecordReader, RefusesWhatIsNoRecord) {
    // Valid JSON is not enough: an array or a number is refused, while an object with a few levels
    // inside it is accepted.
    const struct {
        std::string text;
        bool record;
    } cases[] = {
        {R"({"printer":"p"})", true},
        {R"({"a":{"b":{"c":[1,2,{"d":null}]}}})", true},
        {std::string(kMaxRecordDepth, '[') + std::string(kMaxRecordDepth, ']'), false},
        {"{\"a\":" + std::string(5000, '{') + std::string(5000, '}') + "}", false},
        {"[]", false},
        {"42", false},
        {"{\"a\":1} trailing", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters go into a failure message, as one of the texts is over
        // 10000 long.
        EXPECT_EQ(ReadRecord(c.text).has_value(), c.record) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace history
