// Codes and values of the settings transfer: read whole or refused, never
// cut or wrapped.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "ini_loader.h"
#include "qtl/text.h"

namespace carrow {
namespace {

using Status = IniNumber::Status;

// The value counts only together with kOk; in rows with another status it is not compared.
struct NumberCase {
    const char16_t* text;
    Status status;
    std::int64_t value;
};

// Takes the parser as a function pointer, so that codes and values share one loop and differ only
// in their tables.
void ExpectParsed(IniNumber (*parse)(std::u16string_view), std::span<const NumberCase> cases) {
    for (const auto& c : cases) {
        const IniNumber number = parse(c.text);
        SCOPED_TRACE(qtl::Utf16ToUtf8(c.text));
        EXPECT_EQ(number.status, c.status);
        if (c.status == Status::kOk) {
            EXPECT_EQ(number.value, c.value);
        }
    }
}

// Codes may lie between -0x80000000 and 0xFFFFFFFF, the signed and unsigned 32-bit ranges
// together. Text behind the digits is ignored, so 12zz gives 0x12 = 18. A 0x prefix counts only if
// a hexadecimal digit follows.
TEST(IniNumbers, CodesAreHexadecimalWithin32Bits) {
    const NumberCase cases[] = {
        {u"0072", Status::kOk, 114},
        {u" \t0x72", Status::kOk, 114},
        {u"0X7a", Status::kOk, 122},
        {u"0xg", Status::kOk, 0},  // the 0 before the x
        {u"-10", Status::kOk, -16},
        {u"12zz", Status::kOk, 18},
        {u"FFFFFFFF", Status::kOk, 4294967295},
        {u"-80000000", Status::kOk, -2147483648LL},
        {u"100000000", Status::kOutOfRange, 0},
        {u"-80000001", Status::kOutOfRange, 0},
        {u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", Status::kOutOfRange, 0},
        {u"", Status::kNoDigits, 0},
        {u"-", Status::kNoDigits, 0},
        {u"zz", Status::kNoDigits, 0},
    };
    ExpectParsed(ParseIniCode, cases);
}

// Values are stricter than codes: only blanks or tabs may follow the digits, and anything else
// gives kNotWhole. There is no hexadecimal form, so 0x10 stops after its 0.
TEST(IniNumbers, ValuesAreDecimalSigned32Bit) {
    const NumberCase cases[] = {
        {u"12ab", Status::kNotWhole, 12},
        {u"7abc", Status::kNotWhole, 7},
        {u"0x10", Status::kNotWhole, 0},
        {u"12 \t", Status::kOk, 12},
        {u"1 2", Status::kNotWhole, 1},
        {u"-3", Status::kOk, -3},
        {u"+5", Status::kOk, 5},
        {u" 7", Status::kOk, 7},
        {u"12345", Status::kOk, 12345},
        {u"-100000", Status::kOk, -100000},
        {u"2147483647", Status::kOk, 2147483647},
        {u"-2147483648", Status::kOk, -2147483648LL},
        {u"2147483648", Status::kOutOfRange, 0},
        {u"4294967295", Status::kOutOfRange, 0},
        {u"-2147483649", Status::kOutOfRange, 0},
        {u"99999999999999999999999999999999", Status::kOutOfRange, 0},
        {u"", Status::kNoDigits, 0},
        {u"abc", Status::kNoDigits, 0},
        {u"- 1", Status::kNoDigits, 0},
    };
    ExpectParsed(ParseIniValue, cases);
}

// The comparison is one of texts, not numbers: 0x72 and 72 mean the same code as 0072, yet they
// are not excluded.
TEST(IniNumbers, OnlyTheExactCodeTextsAreExcluded) {
    for (const char16_t* text : {u"0072", u"0073", u"0074", u"0075", u"007A"}) {
        EXPECT_TRUE(IsExcludedIniCode(text));
    }
    for (const char16_t* text : {u"007a", u"72", u"0x72", u"00072", u"0076", u""}) {
        EXPECT_FALSE(IsExcludedIniCode(text));
    }
}

// Two numbers of 11 characters each make a set command of 27 characters, and the closing zero
// needs room as well.
TEST(IniNumbers, LongestCommandsFitWhole) {
    EXPECT_STREQ(BuildSetCommand(-2147483648LL, -2147483648LL).data(),
                 "\x1B[-2147483648;-2147483648%u");
    EXPECT_STREQ(BuildQueryCommand(4294967295).data(), "\x1B[4294967295%u");
}

}  // namespace
}  // namespace carrow
