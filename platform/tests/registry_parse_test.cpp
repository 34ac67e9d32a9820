// Reading registry files: value types, encodings, file structure, and broken
// input that must be skipped without harming the rest.
#include <string>
#include <vector>

#include "registry_test_support.h"

namespace {

using qtl::registry::Encoding;
using qtl::registry::Hive;
using registry_test::Bytes;
using registry_test::Utf16Data;

// Each test hands Hive::Parse a whole file as bytes and checks the keys, the values and the count
// from skipped(). A key line selects the key that receives the value lines after it; a deletion or
// an unreadable key line leaves none selected, so following values are counted as skipped until
// the next good key line. Checking skipped() together with the contents tells a line that was read
// from one that was quietly dropped. Tests that are not about headers or encodings put this header
// in front of their own lines.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Lists only keys that have a Key object, in the order the hive holds them. Parents that are
// merely implied, such as HKLM\SYSTEM in the merge test, do not show up.
std::vector<std::u16string> KeyPaths(const Hive& hive) {
    std::vector<std::u16string> paths;
    for (const auto& key : hive.Keys()) {
        paths.push_back(key.path);
    }
    return paths;
}

// One value line, which must name its value v because the test looks it up by that name, with the
// type and the exact bytes the hive should hold.
struct TypeCase {
    const char* line;
    DWORD type;
    std::vector<BYTE> data;
};

TEST(RegistryParse, ValueTypes) {
    // Strings are stored with their terminator, so the explicit lengths count it: a"b\c is 5
    // characters plus 1, C:\temp is 7 plus 1. In the latter the backslash stays, since only a
    // quote or another backslash is escaped. Numbers become little-endian bytes: qword:100000002
    // gives 2,0,0,0,1,0,0,0. The hex digits in brackets are the type itself, and the data need not
    // fit it: hex(4) with two bytes remains a REG_DWORD of two bytes.
    const TypeCase cases[] = {
        {R"("v"=dword:0000000a)", REG_DWORD, Bytes({0x0a, 0, 0, 0})},
        {R"("v"=DWORD:FfFfFfFf)", REG_DWORD, Bytes({0xff, 0xff, 0xff, 0xff})},
        {R"("v"=dword:1)", REG_DWORD, Bytes({1, 0, 0, 0})},
        {R"("v"="a\"b\\c")", REG_SZ, Utf16Data(std::u16string(u"a\"b\\c\0", 6))},
        {R"("v"="C:\temp")", REG_SZ, Utf16Data(std::u16string(u"C:\\temp\0", 8))},
        {R"("v"="")", REG_SZ, Bytes({0, 0})},
        {R"("v"=hex(2):25,00,41,00,25,00,00,00)", REG_EXPAND_SZ,
         Utf16Data(std::u16string(u"%A%\0", 4))},
        {R"("v"=hex(7):61,00,00,00,62,00,00,00,00,00)", REG_MULTI_SZ,
         Utf16Data(std::u16string(u"a\0b\0\0", 5))},
        {R"("v"=hex:de,AD,be,ef)", REG_BINARY, Bytes({0xde, 0xad, 0xbe, 0xef})},
        {R"("v"=hex:)", REG_BINARY, {}},
        {R"("v"=hex: 01 , 02,03,)", REG_BINARY, Bytes({1, 2, 3})},
        {R"("v"=hex(b):01,00,00,00,00,00,00,00)", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
        {R"("v"=qword:100000002)", REG_QWORD, Bytes({2, 0, 0, 0, 1, 0, 0, 0})},
        {R"("v"=hex(0):01)", REG_NONE, Bytes({1})},
        {R"("v"=hex(4):01,02)", REG_DWORD, Bytes({1, 2})},
        {R"("v"=hex(ffff0001):aa)", 0xffff0001u, Bytes({0xaa})},
        {R"("v" = dword:2)", REG_DWORD, Bytes({2, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Hive hive = Hive::Parse(kHeader + "[HKEY_LOCAL_MACHINE\\K]\n" + c.line + "\n");
        EXPECT_EQ(hive.skipped(), 0u);
        ASSERT_EQ(hive.Keys().size(), 1u);
        const auto* value = hive.Keys()[0].FindValue(u"v");
        // This must be an ASSERT, because the checks below dereference the pointer.
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->data, c.data);
    }
}

TEST(RegistryParse, DefaultValueAndQuotedAtSignAreDifferentValues) {
    // A bare @ stands for the value with the empty name, while a quoted one is an ordinary name of
    // one character.
    const Hive hive = Hive::Parse(kHeader + "[HKLM\\K]\n@=\"default\"\n\"@\"=\"at\"\n");
    const auto& key = hive.Keys().at(0);
    EXPECT_EQ(qtl::registry::AsString(*key.FindValue(u"")), u"default");
    EXPECT_EQ(qtl::registry::AsString(*key.FindValue(u"@")), u"at");
}

// The same registry in every accepted encoding: a Latin-1 letter in a key
// name and a text, and a multi-string whose hex form depends on the format.
struct EncodingCase {
    const char* name;
    std::string bytes;
    // Both REGEDIT4 cases expect Ansi, whether their bytes are Latin-1 or UTF-8, so this tells the
    // file format and not how its letters are stored.
    Encoding encoding;
};

// Builds the file in UTF-8; the caller converts the result for other encodings. The hex bytes are
// passed in because such a conversion changes only the letters of the file, not the data that the
// digits spell out.
std::string Printers(const std::string& header, const std::string& multiHex,
                     const std::string& eol) {
    // The key name is split into two literals because a hex escape takes every hex digit that
    // follows: the c of "cker" would become part of \xBC.
    return header + eol + eol +
           "[HKLM\\SYSTEM\\Dr\xC3\xBC"
           "cker]" +
           eol + "\"Model\"=\"QTL \xC3\xBC\"" + eol + "\"USB Ports\"=hex(7):" + multiHex + eol;
}

// Goes through UTF-16 and suits only characters up to U+00FF; the highest one used here is U+00FC.
std::string ToLatin1(const std::string& utf8) {
    return qtl::Utf16ToLatin1(qtl::Utf8ToUtf16(utf8));
}

std::u16string Utf16Of(const std::string& utf8) {
    return qtl::Utf8ToUtf16(utf8);
}

TEST(RegistryParse, EveryEncodingGivesTheSameHive) {
    const std::string v5 = "Windows Registry Editor Version 5.00";
    const std::string wideMulti = "dc,00,31,00,00,00,00,00";  // "Ü1" in UTF-16LE
    // The multi-string is U+00DC and 1, then a zero for the string and one for the list. Version 5
    // files spell it in UTF-16LE units, eight bytes. REGEDIT4 spells it in the eight-bit text of
    // the file: dc,31,00,00 in Latin-1, or c3,9c,31,00,00 in UTF-8. Swapping these between formats
    // would give other text.
    const EncodingCase cases[] = {
        {"UTF-16LE with BOM, CRLF",
         registry_test::Utf16File(Utf16Of(Printers(v5, wideMulti, "\r\n"))), Encoding::Utf16Le},
        {"UTF-8 without BOM", Printers(v5, wideMulti, "\n"), Encoding::Utf8},
        {"UTF-8 with BOM, CRLF", "\xEF\xBB\xBF" + Printers(v5, wideMulti, "\r\n"), Encoding::Utf8},
        {"REGEDIT4 in Latin-1", ToLatin1(Printers("REGEDIT4", "dc,31,00,00", "\r\n")),
         Encoding::Ansi},
        {"REGEDIT4 in UTF-8", Printers("REGEDIT4", "c3,9c,31,00,00", "\n"), Encoding::Ansi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Hive hive = Hive::Parse(c.bytes);
        EXPECT_EQ(hive.encoding(), c.encoding);
        EXPECT_EQ(hive.skipped(), 0u);
        ASSERT_EQ(hive.Keys().size(), 1u);
        const auto& key = hive.Keys()[0];
        EXPECT_EQ(key.path, u"HKEY_LOCAL_MACHINE\\SYSTEM\\Dr\u00fccker");
        EXPECT_EQ(qtl::registry::AsString(*key.FindValue(u"model")), u"QTL \u00fc");
        // Whatever the file used, the hive holds text data as UTF-16, so one expected value serves
        // all five cases.
        EXPECT_EQ(qtl::registry::AsMultiString(*key.FindValue(u"USB PORTS")),
                  std::vector<std::u16string>{u"\u00dc1"});
    }
}

// Each byte that is no part of valid UTF-8 is held as U+DC80..U+DCFF (its
// value above U+DC00), so that it can be written back as it was.
TEST(RegistryParse, InvalidUtf8InAVersion5FileIsHeldByteForByte) {
    const Hive hive = Hive::Parse(kHeader + "[HKLM\\K\x80]\n\"v\"=\"a\xFF\xC3\xA9\xE2\x82\"\n");
    ASSERT_EQ(hive.Keys().size(), 1u);
    EXPECT_TRUE(hive.Keys()[0].path.ends_with(u"K\xDC80"));
    // FF stands alone, C3 A9 is a valid pair and becomes one letter, and E2 82 is a sequence cut
    // short, so its two bytes are held as two separate units.
    EXPECT_EQ(qtl::registry::AsString(hive.Keys()[0].values.at(0)), u"a\xDCFF\u00e9\xDCE2\xDC82");
}

TEST(RegistryParse, ContinuationLinesCommentsAndBlankLines) {
    // Blank lines may come before the header. The comment ends in a backslash yet must not join
    // the next line, or the key line would vanish into it and the values would have no key. Inside
    // the hex data the joined lines lose their leading spaces and tab.
    const Hive hive =
        Hive::Parse("\r\n  \r\n" + std::string("Windows Registry Editor Version 5.00\r\n") +
                    "; a comment \\\r\n"
                    "[HKLM\\K]\r\n"
                    "\"bin\"=hex:01,02,\\\r\n"
                    "  03,04,\\\r\n"
                    "\t05\r\n"
                    "\r\n"
                    "  ; \"not\"=dword:1\r\n"
                    "\"after\"=dword:2\r\n");
    EXPECT_EQ(hive.skipped(), 0u);
    const auto& key = hive.Keys().at(0);
    ASSERT_EQ(key.values.size(), 2u);
    EXPECT_EQ(key.values[0].data, Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(key.values[1].name, u"after");
}

TEST(RegistryParse, KeysAndValuesKeepFileOrderAndMergeWithoutRegardToCase) {
    // Case is ignored beyond ASCII: the two spellings with accented letters are one key. U+00D7
    // and U+00F7 are 0x20 apart just like a letter pair, but they are the signs for times and
    // divide, so a plain offset rule would wrongly merge them.
    const Hive hive = Hive::Parse(kHeader +
                                  "[HKEY_LOCAL_MACHINE\\SYSTEM\\B]\n\"z\"=dword:1\n\"a\"=dword:2\n"
                                  "[HKLM\\SYSTEM\\A]\n"
                                  "[hklm\\system\\b]\n\"Z\"=dword:3\n\"m\"=dword:4\n"
                                  "[HKLM\\\xC3\x89t\xC3\xA9]\n[HKLM\\\xC3\xA9T\xC3\x89]\n"
                                  "[HKLM\\\xC3\x97]\n[HKLM\\\xC3\xB7]\n");
    const std::vector<std::u16string> paths = KeyPaths(hive);
    EXPECT_EQ(paths, (std::vector<std::u16string>{
                         u"HKEY_LOCAL_MACHINE\\SYSTEM\\B", u"HKEY_LOCAL_MACHINE\\SYSTEM\\A",
                         u"HKEY_LOCAL_MACHINE\\\u00c9t\u00e9", u"HKEY_LOCAL_MACHINE\\\u00d7",
                         u"HKEY_LOCAL_MACHINE\\\u00f7"}));
    // The third key line reopens this key under another spelling: its Z takes the place of z, and
    // m is added at the end, giving z, a, m.
    const auto& b = hive.Keys()[0];
    ASSERT_EQ(b.values.size(), 3u);
    EXPECT_EQ(b.values[0].name, u"z");  // replaced in place, first spelling kept
    EXPECT_EQ(qtl::registry::AsDword(b.values[0]), 3u);
    EXPECT_EQ(b.values[1].name, u"a");
    EXPECT_EQ(b.values[2].name, u"m");
}

TEST(RegistryParse, DeletionsApplyInFileOrder) {
    // A is reopened to delete one value, and C is deleted and then created again. Removing A\B
    // must leave both A and AB in place, and deleting the missing key is not an error, so it adds
    // nothing to skipped().
    const Hive hive = Hive::Parse(kHeader +
                                  "[HKLM\\A]\n\"gone\"=dword:1\n\"kept\"=dword:2\n"
                                  "[HKLM\\A\\B]\n[HKLM\\AB]\n"
                                  "[HKLM\\C]\n\"v\"=dword:1\n"
                                  "[HKLM\\A]\n\"gone\"=-\n"
                                  "[-HKLM\\C]\n\"orphan\"=dword:1\n"
                                  "[HKLM\\C]\n\"new\"=dword:5\n"
                                  "[-HKLM\\A\\B]\n[-HKLM\\Missing]\n");
    const std::vector<std::u16string> paths = KeyPaths(hive);
    EXPECT_EQ(paths,
              (std::vector<std::u16string>{u"HKEY_LOCAL_MACHINE\\A", u"HKEY_LOCAL_MACHINE\\AB",
                                           u"HKEY_LOCAL_MACHINE\\C"}));
    ASSERT_EQ(hive.Keys()[0].values.size(), 1u);
    EXPECT_EQ(hive.Keys()[0].values[0].name, u"kept");
    // The new C starts empty: the v it had before the deletion does not return.
    ASSERT_EQ(hive.Keys()[2].values.size(), 1u);
    EXPECT_EQ(hive.Keys()[2].values[0].name, u"new");
    EXPECT_EQ(hive.skipped(), 1u);  // the value after a key deletion has no key
}

TEST(RegistryParse, DeletingAKeyRemovesEverythingBelowIt) {
    // P\A has no line of its own, yet deleting it in other case takes A\1 and A\2\x. A2 stays, as
    // it only shares the first letter of its name.
    const Hive hive = Hive::Parse(kHeader + "[HKLM\\P\\A\\1]\n[HKLM\\P\\A\\2\\x]\n[HKLM\\P\\A2]\n" +
                                  "[-HKLM\\p\\a]\n");
    ASSERT_EQ(hive.Keys().size(), 1u);
    EXPECT_EQ(hive.Keys()[0].path, u"HKEY_LOCAL_MACHINE\\P\\A2");
}

// Each broken line sits between two good values: it alone is skipped.
TEST(RegistryParse, BrokenLinesAreSkippedAndTheRestIsRead) {
    const std::string broken[] = {
        R"("v"=dword:123456789)",  // more than 8 digits
        R"("v"=dword:xyz)",
        R"("v"=dword:)",
        R"("v"=qword:12345678901234567)",
        R"("v"=hex:1,02)",  // odd number of digits
        R"("v"=hex:123)",
        R"("v"=hex:0g)",
        R"("v"=hex:01,,02)",
        R"("v"=hex(zz):01)",
        R"("v"=hex(1:01)",
        R"("v"=hex(123456789):01)",
        R"("v"=foo:01)",  // unknown type
        R"("v"=unquoted)",
        R"("v"="unterminated)",
        R"("unterminated=dword:1)",
        R"("v"="x" trailing)",
        R"("v"dword:1)",
        R"("v"=)",
        R"(@dword:1)",
        std::string("\"v\"=\"a\0b\"", 10),  // NUL byte
        "garbage",
        "[HKLM\\K\\\\]",  // empty key name
        "[NOROOT\\X]",    // unknown root
        "[HKLM\\K",       // no closing bracket
    };
    for (const auto& line : broken) {
        SCOPED_TRACE(line);
        const Hive hive = Hive::Parse(kHeader + "[HKLM\\K]\n\"before\"=dword:1\n" + line +
                                      "\n\"after\"=dword:2\n");
        // A broken key line costs two: the line itself and "after", which then has no key to go
        // to.
        EXPECT_EQ(hive.skipped(), line.starts_with("[") ? 2u : 1u);
        ASSERT_EQ(hive.Keys().size(), 1u);
        const auto& key = hive.Keys()[0];
        ASSERT_NE(key.FindValue(u"before"), nullptr);
        // Nothing of a broken value may be kept, not even the part that could be read, such as the
        // 01 before the double comma.
        EXPECT_EQ(key.FindValue(u"v"), nullptr);
        // After a broken key line the next value has no key; otherwise it is read.
        EXPECT_EQ(key.FindValue(u"after") != nullptr, !line.starts_with("["));
    }
}

TEST(RegistryParse, ValuesAfterABrokenKeyLineDoNotLandInThePreviousKey) {
    const Hive hive = Hive::Parse(kHeader + "[HKLM\\A]\n\"a\"=dword:1\n[BAD\\B]\n\"b\"=dword:2\n" +
                                  "[HKLM\\C]\n\"c\"=dword:3\n");
    ASSERT_EQ(hive.Keys().size(), 2u);
    // Only "a" is here; b was dropped along with its unreadable key line.
    EXPECT_EQ(hive.Keys()[0].values.size(), 1u);
    EXPECT_EQ(hive.Keys()[1].path, u"HKEY_LOCAL_MACHINE\\C");
    EXPECT_EQ(hive.skipped(), 2u);
}

TEST(RegistryParse, BadHeaderGivesAnEmptyUnrecognizedHive) {
    // The explicit lengths keep the NUL bytes, where a plain literal would end at the first one.
    const std::string cases[] = {
        "REGEDIT5\n[HKLM\\K]\n",
        "Windows Registry Editor Version 4.00\n[HKLM\\K]\n",
        "[HKLM\\K]\n\"v\"=dword:1\n",
        std::string("\xFE\xFFWindows", 9),  // UTF-16 big-endian is not accepted
        std::string("\0\0\0\0", 4),
    };
    for (const auto& bytes : cases) {
        const Hive hive = Hive::Parse(bytes);
        EXPECT_TRUE(hive.Keys().empty());
        EXPECT_FALSE(hive.recognized());
        // Reading stops at the bad header, so the count is 1 however many lines follow.
        EXPECT_EQ(hive.skipped(), 1u);
    }
    // A file with no text at all, even one holding just a byte order mark, counts as a valid empty
    // registry and not as a bad header.
    for (const std::string empty : {"", " \r\n\n", "\xEF\xBB\xBF", "\xFF\xFE"}) {
        const Hive hive = Hive::Parse(empty);
        EXPECT_TRUE(hive.recognized());
        EXPECT_EQ(hive.skipped(), 0u);
    }
}

TEST(RegistryParse, BrokenUtf16IsReadAsFarAsItGoes) {
    // The high surrogate has no partner, since a bracket follows it, and it is kept as it is in
    // the key name. A REGEDIT4 header is accepted in UTF-16 as well.
    std::string bytes =
        registry_test::Utf16File(u"REGEDIT4\r\n[HKLM\\K\xD800]\r\n\"v\"=dword:7\r\n");
    bytes.push_back('x');  // a lone last byte
    const Hive hive = Hive::Parse(bytes);
    // The odd byte is the one thing skipped; the complete lines before it are still read.
    EXPECT_EQ(hive.skipped(), 1u);
    ASSERT_EQ(hive.Keys().size(), 1u);
    EXPECT_EQ(hive.Keys()[0].path, u"HKEY_LOCAL_MACHINE\\K\xD800");
    EXPECT_EQ(qtl::registry::AsDword(hive.Keys()[0].values.at(0)), 7u);
}

TEST(RegistryParse, OverlongLinesAreSkipped) {
    // 9 << 20 is 9,437,184 characters, used both for a string value and for a key name.
    const std::string big(9u << 20, 'a');
    std::string continued = "\"cont\"=hex:";
    // No line here is long by itself: each has 31 characters. Joined, 300000 of them carry
    // 9,000,000 characters of hex, so the limit has to apply to the joined line, and all the
    // pieces together count as one skipped line.
    for (int i = 0; i < 300000; ++i) {
        continued += "01,02,03,04,05,06,07,08,09,0a,\\\n";
    }
    continued += "ff\n";
    const Hive hive =
        Hive::Parse(kHeader + "[HKLM\\K]\n\"v\"=\"" + big + "\"\n" + continued + "[HKLM\\" + big +
                    "]\n\"after\"=dword:1\n" + "[HKLM\\L]\n\"l\"=dword:1\n");
    EXPECT_EQ(hive.skipped(), 4u);  // the string, the hex, the key line and its value
    ASSERT_EQ(hive.Keys().size(), 2u);
    // This also shows that "after" did not fall back into K when its own key line was too long.
    EXPECT_TRUE(hive.Keys()[0].values.empty());
    EXPECT_NE(hive.Keys()[1].FindValue(u"l"), nullptr);
}

TEST(RegistryParse, ManyKeysAndDeletionsStayFast) {
    // Quadratic reading would take minutes here.
    std::string text = kHeader;
    // Step i adds S\i\x, sets its value twice, and deletes S\(i/2). Steps 0 and 1 both delete S\0,
    // so every second deletion finds nothing. The last step, 39999, deletes S\19999, which leaves
    // 20000 to 39999. Adding, replacing and deleting are thus mixed while the hive grows, and a
    // full scan for any of them would show.
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i);
        text += "[HKLM\\S\\" + n + "\\x]\n\"v" + n + "\"=dword:1\n\"v" + n + "\"=dword:2\n";
        text += "[-HKLM\\S\\" + std::to_string(i / 2) + "]\n";
    }
    const Hive hive = Hive::Parse(text);
    EXPECT_EQ(hive.skipped(), 0u);
    EXPECT_EQ(hive.Keys().size(), 20000u);  // keys 0 to 19999 were deleted
}

}  // namespace
