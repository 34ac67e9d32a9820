/*
 * Checks printf-style formatting into a string of any length and into a caller's buffer, comparing
 * each result with the exact expected bytes.
 */
#include "qtl/format.h"

#include <gtest/gtest.h>

#include <string>

#include "qtl/text.h"

namespace {

TEST(Format, WideTextIsConvertedAtTheCall) {
    const char16_t* name = u"Talvik QTL7300 \u00e9x";
    // The precision counts bytes of the converted UTF-8 text, so %.6s keeps the six ASCII letters
    // of "Talvik".
    EXPECT_EQ(
        qtl::Format("Start (Printer name: %.6s)", qtl::Utf16ToUtf8(qtl::U16View(name)).c_str()),
        "Start (Printer name: Talvik)");
    EXPECT_EQ(qtl::Format("%s", qtl::Utf16ToUtf8(qtl::U16View(name)).c_str()),
              "Talvik QTL7300 \xc3\xa9x");
    EXPECT_EQ(qtl::Format("[%8s]", qtl::Utf16ToUtf8(u"ab").c_str()), "[      ab]");
}

TEST(Format, NumbersAndLengthsTakeTheirArguments) {
    EXPECT_EQ(qtl::Format("0x%x, %ld; %d %u %lu %lld %c %%", 0x20000003u, 536870915L, -5, 7u, 9ul,
                          -1ll, 'Z'),
              "0x20000003, 536870915; -5 7 9 -1 Z %");
    // Each star takes an int ahead of its value: 4 then 7 gives "   7", and 2 then "xyz" gives
    // "xy".
    EXPECT_EQ(qtl::Format("%.64s|%5.2f|%*d|%.*s", "abc", 3.14159, 4, 7, 2, "xyz"),
              "abc| 3.14|   7|xy");
    EXPECT_EQ(qtl::Format("%02d.%02d.%04d", 5, 3, 2015), "05.03.2015");
}

TEST(Format, TextLongerThanAnyFixedBufferIsKeptWhole) {
    const std::string big(100000, 'q');
    const std::string text = qtl::Format("<%s>%d", big.c_str(), 7);
    EXPECT_EQ(text, "<" + big + ">7");
    EXPECT_EQ(qtl::Format("%s", ""), "");
}

TEST(Format, BoundedOutputIsCutAndTerminated) {
    char buffer[8];
    // Eight bytes hold seven characters and the terminator. The result is the length stored, 7,
    // not the 10 that snprintf would return.
    EXPECT_EQ(qtl::FormatTo(buffer, sizeof buffer, "%s", "0123456789"), 7u);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(qtl::FormatTo(buffer, sizeof buffer, "%d", 42), 2u);
    EXPECT_STREQ(buffer, "42");
    char one[1];
    EXPECT_EQ(qtl::FormatTo(one, 1, "abc"), 0u);
    EXPECT_EQ(one[0], '\0');
}

}  // namespace
