#include "qtl/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, Utf8RoundTripKeepsEveryCharacter) {
    // The last character but one lies above U+FFFF and takes a surrogate pair, so this is six
    // units for five characters.
    const std::u16string wide = u"A\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(qtl::Utf8ToUtf16(qtl::Utf16ToUtf8(wide)), wide);
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters) {
    // The literal is split so that the b is not read as a further hex digit of \xff. The final
    // \xc3 starts a two-byte sequence that is never completed.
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
    EXPECT_EQ(qtl::Latin1ToUtf8("Caf\xe9\xff"), "Caf\u00e9\u00ff");
}

TEST(Text, CaseInsensitiveComparison) {
    EXPECT_TRUE(qtl::EqualsIgnoreCase(u"Quintal Monitor", u"QUINTAL monitor"));
    EXPECT_TRUE(qtl::EqualsIgnoreCase(u"\u00e9", u"\u00c9"));
    EXPECT_FALSE(qtl::EqualsIgnoreCase(u"USB001", u"USB002"));
    EXPECT_FALSE(qtl::EqualsIgnoreCase(u"USB", u"USB0"));
}

TEST(Text, PrinterNamesCompareWithoutCaseBeyondLatin1) {
    struct Case {
        std::u16string_view a;
        std::u16string_view b;
        bool equal;
    };
    const Case cases[] = {
        {u"talvik \u00fc \u03c9", u"Talvik \u00dc \u03a9", true},  // ü Ω
        {u"\u0142\u00f3d\u017a", u"\u0141\u00d3D\u0179", true},    // łódź
        {u"\u043f\u0440\u0438\u043d\u0442\u0435\u0440",
         u"\u041f\u0420\u0418\u041d\u0422\u0415\u0420", true},
        {u"\u0451\u0436", u"\u0401\u0416", true},  // ё ж
        {u"\u03c3\u03c2", u"\u03a3\u03a3", true},  // final sigma
        {u"\u1ea1", u"\u1ea0", true},              // Vietnamese a
        {u"\uff54", u"\uff34", true},              // fullwidth t
        {u"\u00ff", u"\u0178", true},              // ÿ Ÿ
        {u"\u03c9", u"\u03c8", false},             // ω ψ
        {u"\u0101", u"\u0102", false},             // ā Ă: another letter
        {u"Talvik", u"Talvik ", false},
        {u"\u00d7", u"\u00f7", false},  // × ÷ are no letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qtl::EqualsIgnoreCaseUnicode(c.a, c.b), c.equal)
            << qtl::Utf16ToUtf8(c.a) << " / " << qtl::Utf16ToUtf8(c.b);
        // The answer must stay the same with the sides swapped.
        EXPECT_EQ(qtl::EqualsIgnoreCaseUnicode(c.b, c.a), c.equal);
    }
}

TEST(Text, CopyIsBoundedAndTerminated) {
    char16_t out[4];
    // Four units of room hold three characters and the closing zero; the returned count leaves the
    // zero out.
    EXPECT_EQ(qtl::CopyU16(out, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(qtl::U16Length(nullptr), 0u);
}

}  // namespace
