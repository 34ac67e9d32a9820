#include "qtl/visible_text.h"

#include <gtest/gtest.h>

namespace {

TEST(VisibleText, MakesControlsAndInvalidBytesVisible) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"QTL7300 v1.2", "QTL7300 v1.2"},
        {"C:\\path\\to", "C:\\path\\to"},  // backslashes kept
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\x1b[2J\x1b[Hfake", "\\x1b[2J\\x1b[Hfake"},  // screen clear
        {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\u009b31m"},  // C1 CSI as a character
        {"raw \x9b"
         "31m",
         "raw \\x9b31m"},  // C1 CSI as a lone byte
        {"\xe2\x80\xae"
         "cod.exe",
         "\\u202ecod.exe"},  // right-to-left override
        {"line\xe2\x80\xa8"
         "sep",
         "line\\u2028sep"},
        {"cut \xc3", "cut \\xc3"},            // sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf"},           // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // encoded surrogate
        {"\xff\xfe", "\\xff\\xfe"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qtl::VisibleText(c.in), c.out) << qtl::VisibleText(c.in);
    }
}

TEST(VisibleText, LinesKeepOnlyLineFeeds) {
    EXPECT_EQ(qtl::VisibleLines("one\ntwo\r\x1b[1A\n"), "one\ntwo\\x0d\\x1b[1A\n");
    EXPECT_EQ(qtl::VisibleLines(std::u16string_view(u"a\n\x1b\u202e")), u"a\n\\x1b\\u202e");
}

TEST(VisibleText, Utf16KeepsPairsAndShowsLoneSurrogates) {
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {u"Talvik \u00dc \U0001F600", u"Talvik \u00dc \U0001F600"},
        {u"\x1b]0;title\x07", u"\\x1b]0;title\\x07"},
        {u"\u009b\u202e", u"\\u009b\\u202e"},
        {std::u16string(1, char16_t(0xD800)) + u"x", u"\\ud800x"},
        {u"x" + std::u16string(1, char16_t(0xDC00)), u"x\\udc00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qtl::VisibleText(std::u16string_view(c.in)), c.out);
    }
}

}  // namespace
