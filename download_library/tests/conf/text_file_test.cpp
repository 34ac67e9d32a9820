/*
 * Checks how CTextLineReader cuts the bytes of a file into lines of wide text, and which paths it
 * agrees to open. The tests write exact bytes into a temporary folder, read them back through
 * ReadAllLines and compare the whole list, so a lost, extra or wrongly split line fails. The
 * reader takes wide paths while the files are created under narrow ones, which is why Path and
 * WidePath are used side by side.
 */
#include "conf/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conf_test_support.h"

namespace {

using conf_test::TempDir;
using conf_test::W;

// One `line` is reused for all calls, so a ReadLine that appended to it instead of replacing it
// would fail each case with several non-empty lines.
std::vector<std::u16string> ReadAllLines(const std::u16string& path) {
    carrow::CTextLineReader reader(path);
    std::vector<std::u16string> lines;
    std::u16string line;
    while (reader.ReadLine(line)) {
        lines.push_back(line);
    }
    return lines;
}

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
};

TEST(TextLineReader, CutsLinesAtLineEndsAndLongLinesIntoPieces) {
    // A piece holds at most 1023 characters, so this is the longest line that still comes back
    // whole. A line end right behind it must not produce an extra empty line.
    const std::string full(1023, 'a');
    const std::vector<LineCase> cases = {
        {"empty file", "", {}},
        {"LF and CR LF end lines alike", "one\ntwo\r\nthree\n", {u"one", u"two", u"three"}},
        {"last line without line end", "one\ntwo", {u"one", u"two"}},
        {"empty lines", "\n\r\n\n", {u"", u"", u""}},
        {"lone CR is a character", "a\rb\r\n", {u"a\rb"}},
        {"CR before CR LF stays", "a\r\r\n", {u"a\r"}},
        {"NUL is kept", std::string("a\0b\n", 4), {std::u16string(u"a\0b", 3)}},
        {"high bytes keep their codes", "\xe9\xff\x80\n", {u"\u00e9\u00ff\u0080"}},
        {"1500 characters",
         std::string(1500, 'a') + "\n",
         {std::u16string(1023, u'a'), std::u16string(477, u'a')}},
        {"exactly 1023 characters is one line", full + "\nb\n", {W(full), u"b"}},
        {"CR LF behind a full piece belongs to it", full + "\r\nb", {W(full), u"b"}},
        {"lone CR behind a full piece starts the next", full + "\rb\n", {W(full), u"\rb"}},
        {"two full pieces", full + full + "\n", {W(full), W(full)}},
        {"CR LF split over the piece border",
         std::string(1022, 'a') + "\r\nb\n",
         {std::u16string(1022, u'a'), u"b"}},
    };
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file. WriteBytes truncates it first, so nothing of a
        // longer earlier case remains.
        conf_test::WriteBytes(dir.Path("lines.txt"), c.bytes);
        EXPECT_EQ(ReadAllLines(dir.WidePath("lines.txt")), c.lines);
    }
}

TEST(TextLineReader, LongFileAcrossReadChunks) {
    // Lines that straddle the reader's internal buffer boundaries.
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string bytes;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 20000; ++i) {
        // The value length runs from 0 to 12 while the line ends alternate, so each length meets
        // both kinds: i = 14 gives "K14=v" with CR LF, i = 1 gives "K1=v" with LF.
        const std::string line = "K" + std::to_string(i) + "=" + std::string(i % 13, 'v');
        bytes += line + (i % 2 == 0 ? "\r\n" : "\n");
        expected.push_back(W(line));
    }
    conf_test::WriteBytes(dir.Path("big.txt"), bytes);
    EXPECT_EQ(ReadAllLines(dir.WidePath("big.txt")), expected);
}

TEST(TextLineReader, DoesNotOpenMissingFilesFoldersOrBadPaths) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    EXPECT_FALSE(carrow::CTextLineReader(dir.WidePath("missing.txt")).IsOpen());
    EXPECT_FALSE(carrow::CTextLineReader(dir.WidePath("")).IsOpen());  // the folder
    EXPECT_FALSE(carrow::CTextLineReader(u"").IsOpen());
    conf_test::WriteBytes(dir.Path("a"), "x\n");
    // A NUL inside the path must not open a shorter path.
    EXPECT_FALSE(
        carrow::CTextLineReader(dir.WidePath("a") + std::u16string(1, u'\0') + u"b").IsOpen());
    // The plain path opens, so the refusal above is due to the NUL and not to a missing file.
    EXPECT_TRUE(carrow::CTextLineReader(dir.WidePath("a")).IsOpen());
}

TEST(TextLineReader, PathsReachTheFileSystemAsUtf8) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    conf_test::WriteBytes(dir.Path("caf\xc3\xa9.ref"), "x\n");
    // The two bytes C3 A9 become the single character 00E9 in the wide path, and the reader has to
    // turn it back into the same two bytes to find the file.
    EXPECT_EQ(ReadAllLines(dir.WidePath("caf\xc3\xa9.ref")), std::vector<std::u16string>{u"x"});
}

}  // namespace
