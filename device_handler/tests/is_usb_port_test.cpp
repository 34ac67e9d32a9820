/*
 * Checks how IsUsbPort judges a port list by its first name, with and without extra prefixes in
 * the process-wide settings, which the fixture saves before and restores after each case.
 */
#include <gtest/gtest.h>

#include "printer_status.h"
#include "settings/settings.h"

namespace norvik {
namespace {

struct UsbCase {
    const char16_t* ports;
    bool withSetting;
    bool usb;
};

class IsUsbPortTest : public ::testing::TestWithParam<UsbCase> {
  protected:
    void SetUp() override { saved_ = GlobalSettings(); }
    void TearDown() override { GlobalSettings() = saved_; }
    Settings saved_;
};

TEST_P(IsUsbPortTest, DecidesFromTheFirstPortName) {
    const UsbCase& c = GetParam();
    Settings& settings = GlobalSettings();
    settings.hasUsbPorts = c.withSetting;
    settings.usbPorts = c.withSetting ? std::vector<std::u16string>{u"DOT4_", u"WSD"}
                                      : std::vector<std::u16string>{};
    EXPECT_EQ(IsUsbPort(c.ports), c.usb);
}

// Only the name before the first comma counts, so "COM1:,USB001" is no USB port. Names match by
// prefix and exact case, leading blanks aside: "WS,D" gives "WS", too short for "WSD". An empty or
// blank list counts as USB.
INSTANTIATE_TEST_SUITE_P(
    PortLists, IsUsbPortTest,
    ::testing::Values(UsbCase{u"USB001", false, true}, UsbCase{u"  BTH002", false, true},
                      UsbCase{u"COM1:", false, false}, UsbCase{u"usb001", false, false},
                      UsbCase{u"COM1:,USB001", false, false}, UsbCase{u"USB001,COM1:", false, true},
                      UsbCase{u"DOT4_001", false, false}, UsbCase{u"DOT4_001", true, true},
                      UsbCase{u"WS,D", true, false}, UsbCase{u"LPT1:", true, false},
                      UsbCase{u"", false, true}, UsbCase{u"   ", false, true}));

}  // namespace
}  // namespace norvik
