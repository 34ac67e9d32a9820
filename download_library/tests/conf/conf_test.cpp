#include "conf/conf.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "conf_test_support.h"

namespace {

using conf_test::TempDir;
using conf_test::W;

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

Entries EntriesOf(const CConf& conf) {
    Entries entries;
    for (const auto& [key, value] : conf) {
        entries.emplace_back(key, value);
    }
    return entries;
}

// Reads `bytes` as a file with CConf.
Entries ReadEntries(std::string_view bytes) {
    TempDir dir;
    EXPECT_TRUE(dir.Ok());
    conf_test::WriteBytes(dir.Path("in.ini"), bytes);
    return EntriesOf(CConf(dir.WidePath("in.ini")));
}

TEST(ConfTrim, FollowsTheLineRules) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"", u""},
        {u" ", u" "},    // a single character is never removed
        {u"   ", u" "},  // leading blanks go down to one character
        {u" \t", u"\t"},
        {u"\t key \t\r\n", u"key"},  // leading blanks and tabs, trailing white space
        {u"\n\nkey", u"\n\nkey"},    // line ends are only removed at the end
        {u"key ;comment", u"key"},   // comment cut, then trailing blanks
        {u";only comment", u""},
        {u"  ;x", u""},
        {u"x;", u"x"},
        {u"\"value\"", u"value"},          // one quote at each end
        {u"\"\"value\"\"", u"\"value\""},  // at most one
        {u"\"", u"\""},
        {u"\"\"", u"\""},
        {u"\"a;b\"", u"a"},  // ';' inside quotes still starts a comment
        {u"  \"v\"  ", u"v"},
        {u"a\"", u"a"},
        {u"\"a", u"a"},
        {std::u16string(u"a\0 b ", 5), std::u16string(u"a\0 b", 4)},
    };
    for (const auto& [input, expected] : cases) {
        std::u16string text = input;
        CConf::Trim(text);
        EXPECT_EQ(text, expected) << "input: " << qtl::Utf16ToUtf8(input);
    }
}

TEST(ConfSplitLine, KeyNeedsTheSeparatorAtIndexTwoOrLater) {
    struct Case {
        std::u16string line, key, value;
    };
    const std::vector<Case> cases = {
        {u"KEY=VALUE", u"KEY", u"VALUE"},
        {u"KEY = VALUE ", u"KEY", u"VALUE"},
        {u"ab=1", u"ab", u"1"},
        {u"a=5", u"", u"5"},  // a one-character key is lost
        {u"=5", u"", u"5"},
        {u"K=a=b", u"", u"a=b"},
        {u"a = 5", u"a", u"5"},      // the blank puts '=' at index 2
        {u"KK=a=b", u"KK", u"a=b"},  // later separators belong to the value
        {u"NOSEP", u"NOSEP", u""},
        {u"KK=", u"KK", u""},
        {u"KK= \"quoted\" ", u"KK", u"quoted"},
    };
    for (const Case& c : cases) {
        std::u16string key = u"old key";
        std::u16string value = u"old value";
        CConf::SplitLine(c.line, key, value, u'=');
        EXPECT_EQ(key, c.key) << qtl::Utf16ToUtf8(c.line);
        EXPECT_EQ(value, c.value) << qtl::Utf16ToUtf8(c.line);
    }
}

TEST(ConfRead, FixtureGivesTheTableOfTheReadingRules) {
    const CConf conf(conf_test::FixturePath("rules.ini"));
    const Entries expected = {
        {u"", u"5"},  // a=5 before the first section: the key is lost
        {u"TOP", u"1"},
        {u"[LOAD]load", u"upper"},
        {u"[W]", u"77"},  // "=77" has '=' at index 0; "=7" is too short
        {u"[W]c", u"9"},
        {u"[X]", u"5"},             // a=5 filed under the section's text alone
        {u"[X]AFTER", u"still X"},  // "[NOCLOSE" left the section alone
        {u"[X]KEY", u"second"},     // the last value wins
        {u"[X]NOVALUE", u""},
        {u"[X]ONE", u"x"},
        {u"[X]QUOTE", u"a"},
        {u"[X]SPACED", u"quoted value"},
        {u"[Y]EQ", u"a=b"},
        {u"[Y]KEY", u"in Y"},      // same key, other section: its own entry
        {u"[Y]ZKEY", u"still Y"},  // "[Z;]" is cut by its comment and yields no section
        {u"[low]load", u"lower"},
    };
    EXPECT_EQ(EntriesOf(conf), expected);
    EXPECT_EQ(conf.GetCount(), expected.size());
    EXPECT_EQ(conf.GetValue(u"[X]KEY"), u"second");
    EXPECT_EQ(conf.GetValue(u"[x]KEY"), u"");  // case-sensitive
    EXPECT_EQ(conf.GetValue(u"[X]MISSING"), u"");
}

TEST(ConfRead, TableIsInCharacterCodeOrder) {
    // Full keys compare by unsigned character codes: 'A' (41) < '[' (5B) <
    // e-acute (E9); within [A], 'Z' (5A) < 'a' (61) < 'z' (7A) < e-acute <
    // y-diaeresis (FF), and a prefix sorts first. [A]ZZ sorts before [B]AA.
    const Entries entries = ReadEntries(
        "\xe9\xe9=8\nAB=0\n[B]\nAA=1\n[A]\n\xff\xff=3\n\xe9\xe9=4\nZZZ=5\nZZ=2\naa=6\nzz=7\n");
    const Entries expected = {
        {u"AB", u"0"},
        {u"[A]ZZ", u"2"},
        {u"[A]ZZZ", u"5"},
        {u"[A]aa", u"6"},
        {u"[A]zz", u"7"},
        {u"[A]\u00e9\u00e9", u"4"},
        {u"[A]\u00ff\u00ff", u"3"},
        {u"[B]AA", u"1"},
        {u"\u00e9\u00e9", u"8"},
    };
    EXPECT_EQ(entries, expected);
}

TEST(ConfRead, SectionsFromHeadersAndWhereKeysBeforeThemGo) {
    const Entries entries =
        ReadEntries("K1=v1\n\xe9\xe9\xe9=8\n[S]\nK2=v2\n[]\nK3=v3\n[\nK4=v4\n[S]junk]\nK5=v5\n");
    const Entries expected = {
        {u"K1", u"v1"},   {u"[S]K2", u"v2"}, {u"[S]K5", u"v5"},
        {u"[]K3", u"v3"}, {u"[]K4", u"v4"},  {u"\u00e9\u00e9\u00e9", u"8"},
    };
    EXPECT_EQ(entries, expected);
}

TEST(ConfRead, LongLineIsReadInPiecesOf1023Characters) {
    // The 1500-character line is a key line of 1023 characters followed by a
    // line of 477 characters, which becomes a key without '=' and no value.
    const std::string line = "[S]\nKEY=" + std::string(1496, 'v') + "\n";
    const Entries entries = ReadEntries(line);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, u"[S]KEY");
    EXPECT_EQ(entries[0].second, std::u16string(1019, u'v'));
    EXPECT_EQ(entries[1].first, u"[S]" + std::u16string(477, u'v'));
    EXPECT_EQ(entries[1].second, u"");
}

TEST(ConfRead, ByteOrderMarkNulAndBinaryBytesAreCharacters) {
    // A byte-order mark turns the first section header into a key line, so
    // the key after it has no section.
    EXPECT_EQ(ReadEntries("\xef\xbb\xbf[LOAD]\nAB=1\n"),
              (Entries{{u"AB", u"1"}, {u"\u00ef\u00bb\u00bf[LOAD]", u""}}));

    // A NUL byte is kept as character 0 and does not end the line.
    EXPECT_EQ(ReadEntries(std::string("[S]\nK\0Y=va\0lue ;c\n", 19)),
              (Entries{{std::u16string(u"[S]K\0Y", 6), std::u16string(u"va\0lue", 6)}}));

    // Every byte value, in lines of mixed lengths: read without harm, and
    // each character keeps its byte's code.
    std::string bytes;
    for (int round = 0; round < 8; ++round) {
        for (int b = 0; b < 256; ++b) {
            bytes.push_back(static_cast<char>((b * 7 + round * 31) & 0xFF));
        }
    }
    for (const auto& [key, value] : ReadEntries(bytes)) {
        for (const char16_t c : key + value) {
            EXPECT_LE(c, 0xFF);
        }
    }
}

TEST(ConfRead, CrLfAndLfFilesGiveTheSameTable) {
    EXPECT_EQ(ReadEntries("[S]\r\nA=1\r\nB = \"2\" ;x\r\n"),
              ReadEntries("[S]\nA=1\nB = \"2\" ;x\n"));
}

TEST(ConfRead, FileThatCannotBeOpenedIsReportedAndLeavesTheTableEmpty) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<std::pair<const char*, std::u16string>> cases = {
        {"missing file", dir.WidePath("missing.ini")},
        {"folder", dir.WidePath("")},
        {"empty path", u""},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        const CConf conf(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open the config file'\n");
        EXPECT_EQ(conf.GetCount(), 0u);
    }
    testing::internal::CaptureStderr();
    const CConf fromNull(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open the config file'\n");
    EXPECT_EQ(fromNull.GetCount(), 0u);
}

TEST(ConfTable, ValuesAreReplaceableInPlaceDuringIteration) {
    CConf conf;
    EXPECT_EQ(conf.GetCount(), 0u);
    conf.SetValue(u"[B]A", u"0010");
    conf.SetValue(u"[A]Z", u"0011");
    conf.SetValue(u"[A]Z", u"0012");  // replaces
    int next = 1;
    for (auto& entry : conf) {
        entry.second = std::u16string(1, static_cast<char16_t>(u'0' + next++));
    }
    EXPECT_EQ(EntriesOf(conf), (Entries{{u"[A]Z", u"1"}, {u"[B]A", u"2"}}));

    // AddSection uses the section read last; a default CConf has none.
    std::u16string key = u"KEY";
    conf.AddSection(key);
    EXPECT_EQ(key, u"KEY");
}

}  // namespace
