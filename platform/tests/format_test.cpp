/*
 * Checks printf-style formatting into a string and into a bounded buffer, with UTF-16 text
 * arguments coming out as UTF-8.
 */
#include "qtl/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Format, WideTextPrecisionCountsCharacters) {
    const char16_t* name = u"Talvik QTL7300 \u00e9x";
    EXPECT_EQ(qtl::Format("Start (Printer name: %.6S)", name), "Start (Printer name: Talvik)");
    // The accented letter is one UTF-16 unit but two UTF-8 bytes, C3 A9.
    EXPECT_EQ(qtl::Format("%S", name), "Talvik QTL7300 \xc3\xa9x");
    EXPECT_EQ(qtl::Format("[%8S]", u"ab"), "[      ab]");
    EXPECT_EQ(qtl::Format("%S|%s", static_cast<const char16_t*>(nullptr),
                          static_cast<const char*>(nullptr)),
              "(null)|(null)");
}

TEST(Format, NumbersAndLengthsTakeTheirArguments) {
    // A length modifier read at the wrong width could shift the arguments after it, so mixed
    // widths stand in one call.
    EXPECT_EQ(qtl::Format("0x%x, %ld; %d %u %lu %lld %c %%", 0x20000003u, 536870915L, -5, 7u, 9ul,
                          -1ll, 'Z'),
              "0x20000003, 536870915; -5 7 9 -1 Z %");
    // A star takes its number from the arguments: 4 is the width for 7, and 2 the precision for
    // "xyz".
    EXPECT_EQ(qtl::Format("%.64s|%5.2f|%*d|%.*s", "abc", 3.14159, 4, 7, 2, "xyz"),
              "abc| 3.14|   7|xy");
    EXPECT_EQ(qtl::Format("%02d.%02d.%04d", 5, 3, 2015), "05.03.2015");
}

TEST(Format, BoundedOutputIsCutAndTerminated) {
    char buffer[8];
    // The result is the seven characters stored, not the ten wanted as snprintf would return; the
    // eighth byte holds the terminator.
    EXPECT_EQ(qtl::FormatTo(buffer, sizeof buffer, "%s", "0123456789"), 7u);
    EXPECT_STREQ(buffer, "0123456");
    char one[1];
    EXPECT_EQ(qtl::FormatTo(one, 1, "abc"), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST(Format, StrayPercentAndWriteBackAreHarmless) {
    int n = 0;
    EXPECT_EQ(qtl::Format("100%"), "100%");
    EXPECT_EQ(qtl::Format("a%nb", &n), "ab");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(qtl::Format("%y"), "%y");
}

}  // namespace
