// Which port lists name a USB port: the first name decides, as in the device
// handler, so that an operation's steps name the waits it will have.
#include "printer_port.h"

#include <gtest/gtest.h>

namespace qtlops {
namespace {

TEST(PrinterPort, TheFirstNameOfTheListDecides) {
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"USB001", true},        {u"  BTH002", true}, {u"USB001,COM1:", true},
        {u"COM1:", false},        {u"usb001", false},  {u"COM1:,USB001", false},
        {u"/dev/ttyUSB0", false}, {u"", true},         {u"   ", true},
    };
    for (const auto& [ports, usb] : cases) {
        EXPECT_EQ(IsUsbPortName(ports), usb) << std::string(ports.begin(), ports.end());
    }
}

}  // namespace
}  // namespace qtlops
