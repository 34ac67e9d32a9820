/*
 * Checks the text form of serial line settings, first as pure parsing and formatting, then as
 * values stored per port in a temporary registry. Reading a port yields usable settings in the
 * cases here, with a problem text when the stored value was refused.
 */
#include "qtl/line_settings.h"

#include <gtest/gtest.h>

#include "registry_test_support.h"

namespace {

using qtl::LineSettings;
using Parity = LineSettings::Parity;
using Flow = LineSettings::Flow;

TEST(LineSettings, ParsesTheWindowsPortText) {
    struct Case {
        const char* text;
        LineSettings expected;
        const char* formatted;
    };
    // The empty braces in the first row show that the defaults equal 9600,n,8,1 without flow
    // control. The second row shows that spaces and capitals are accepted but formatted away.
    const Case cases[] = {
        {"9600,n,8,1", {}, "9600,n,8,1"},
        {" 115200 , E , 7 , 2 , X ",
         {115200, Parity::kEven, 7, 2, Flow::kXonXoff},
         "115200,e,7,2,x"},
        {"2400,o,5,1,p", {2400, Parity::kOdd, 5, 1, Flow::kHardware}, "2400,o,5,1,p"},
    };
    for (const Case& c : cases) {
        const auto parsed = qtl::ParseLineSettings(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
        EXPECT_EQ(qtl::FormatLineSettings(*parsed), c.formatted);
    }
}

TEST(LineSettings, RefusesWhatALineCannotBeSetTo) {
    // The refused texts include missing or empty fields, a rate of 12345, nine or four data bits,
    // an unknown flow letter, two flow letters and a number too large for 32 bits.
    for (const char* text : {"", "9600", "9600,n,8", "12345,n,8,1", "9600,q,8,1", "9600,n,9,1",
                             "9600,n,4,1", "9600,n,8,1.5", "9600,n,8,3", "9600,n,8,1,r",
                             "9600,n,8,1,x,p", "-9600,n,8,1", "9600,,8,1", "99999999999,n,8,1"}) {
        EXPECT_FALSE(qtl::ParseLineSettings(text).has_value()) << text;
    }
}

class PortLineSettingsTest : public registry_test::TempRegistry {};

TEST_F(PortLineSettingsTest, ReadsThePortsValueAndFallsBackWithAReason) {
    // Nothing is written yet: an absent value gives the defaults and is not reported as a problem.
    EXPECT_EQ(qtl::ReadPortLineSettings(u"COM1:").settings, LineSettings{});
    EXPECT_TRUE(qtl::ReadPortLineSettings(u"COM1:").problem.empty());

    ASSERT_EQ(qtl::WritePortLineSettings(u"COM1:", "19200,e,7,1"), ERROR_SUCCESS);
    // Written as COM1: and read as com1:, so the lookup ignores case.
    const auto good = qtl::ReadPortLineSettings(u"com1:");
    EXPECT_EQ(good.settings, (LineSettings{19200, Parity::kEven, 7, 1, Flow::kNone}));
    EXPECT_TRUE(good.problem.empty());

    EXPECT_EQ(qtl::WritePortLineSettings(u"COM1:", "19200,z,7,1"), ERROR_INVALID_PARAMETER);
    // Written as a raw file because WritePortLineSettings refuses bad text, as just shown, and the
    // reader must cope with it too.
    WriteFile(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports]\n"
        "\"COM2:\"=\"fast,n,8,1\"\n"
        "\"COM3:\"=dword:00000001\n");
    // The problem quotes the name and value as stored; COM3: holds a number and is reported as not
    // text.
    const auto bad = qtl::ReadPortLineSettings(u"COM2:");
    EXPECT_EQ(bad.settings, LineSettings{});
    EXPECT_NE(bad.problem.find("\"COM2:\"=\"fast,n,8,1\""), std::string::npos) << bad.problem;
    EXPECT_NE(qtl::ReadPortLineSettings(u"COM3:").problem.find("not text"), std::string::npos);
}

}  // namespace
