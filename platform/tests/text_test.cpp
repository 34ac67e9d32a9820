#include "qtl/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, Utf8RoundTripKeepsEveryCharacter) {
    const std::u16string wide = u"A\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(qtl::Utf8ToUtf16(qtl::Utf16ToUtf8(wide)), wide);
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(qtl::Utf8ToUtf16("a\xff"
                               "b\xc3"),
              u"a\ufffdb\ufffd");
    EXPECT_EQ(qtl::Utf8ToUtf16("\xed\xa0\x80"), u"\ufffd\ufffd\ufffd");  // encoded surrogate
    EXPECT_EQ(qtl::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(Text, Latin1MapsBytesToCodePoints) {
    const std::string bytes("\x00\x7f\x80\xff", 4);
    const std::u16string wide = qtl::Latin1ToUtf16(bytes);
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide[3], 0xFF);
    EXPECT_EQ(qtl::Utf16ToLatin1(wide), bytes);
    EXPECT_EQ(qtl::Utf16ToLatin1(u"\u20ac"), "?");
}

TEST(Text, CaseInsensitiveComparison) {
    EXPECT_TRUE(qtl::EqualsIgnoreCase(u"Quintal Monitor", u"QUINTAL monitor"));
    EXPECT_TRUE(qtl::EqualsIgnoreCase(u"\u00e9", u"\u00c9"));
    EXPECT_FALSE(qtl::EqualsIgnoreCase(u"USB001", u"USB002"));
    EXPECT_FALSE(qtl::EqualsIgnoreCase(u"USB", u"USB0"));
}

TEST(Text, CopyIsBoundedAndTerminated) {
    char16_t out[4];
    EXPECT_EQ(qtl::CopyU16(out, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(qtl::U16Length(nullptr), 0u);
}

}  // namespace
