// The listing's own rules on nodes handed in by a fake source: family marks,
// order, the printers of the table on each node, and new port names.
#include <gtest/gtest.h>

#include "qtl/devices/port_listing.h"

namespace qtl::devices {
namespace {

// The defaults leave the USB ids and the device id empty, so a row names only what its case
// depends on.
DeviceNode Node(std::string path, NodeKind kind, std::string vendor = {}, std::string product = {},
                std::string deviceId = {}) {
    DeviceNode node;
    node.path = std::move(path);
    node.kind = kind;
    node.vendorId = std::move(vendor);
    node.productId = std::move(product);
    node.deviceId = std::move(deviceId);
    return node;
}

TEST(DeviceIdField, FindsShortAndLongKeysInAnyCase) {
    // The third key is lower case, written in its long form and padded with blanks, so one lookup
    // covers all three variations.
    const std::string id = "MFG:Talvik;CMD:ESC; model : QTL7300 ;CLS:PRINTER;";
    EXPECT_EQ(DeviceIdField(id, "MFG", "MANUFACTURER"), "Talvik");
    EXPECT_EQ(DeviceIdField(id, "MDL", "MODEL"), "QTL7300");
    EXPECT_EQ(DeviceIdField(id, "DES", "DESCRIPTION"), "");
    // A key without a colon has no value, and the result is empty just as for an absent key.
    EXPECT_EQ(DeviceIdField("MFG", "MFG", "MANUFACTURER"), "");
}

TEST(IsFamilyNode, ByDeviceIdOrByListedUsbIds) {
    const std::vector<std::string> listed = {"1D6B:7300"};
    struct Case {
        DeviceNode node;
        bool family;
    };
    // The first two rows have no USB ids and match by device id alone, one by maker and one by a
    // lower-case model. The fourth has no device id and matches the listed pair despite the
    // different case. The last has neither, so it ends at the test for empty ids.
    const Case cases[] = {
        {Node("/dev/usb/lp0", NodeKind::UsbPrinter, "", "", "MFG:Talvik;MDL:X;"), true},
        {Node("/dev/usb/lp0", NodeKind::UsbPrinter, "", "", "MANUFACTURER:Other;MODEL:qtl7300;"),
         true},
        {Node("/dev/usb/lp1", NodeKind::UsbPrinter, "04b8", "0005", "MFG:Other;MDL:LX-300;"),
         false},
        {Node("/dev/ttyUSB0", NodeKind::UsbSerial, "1d6b", "7300"), true},
        {Node("/dev/ttyUSB1", NodeKind::UsbSerial, "0403", "6001"), false},
        {Node("/dev/ttyS0", NodeKind::Serial), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFamilyNode(c.node, listed), c.family) << c.node.path << " " << c.node.deviceId;
    }
}

TEST(DescribePorts, FamilyFirstWithThePrintersOfTheTable) {
    DeviceNode adapter = Node("/dev/ttyUSB0", NodeKind::UsbSerial, "0403", "6001");
    adapter.links = {"/dev/serial/by-id/usb-FTDI_FT232R_A10-if00-port0"};
    ListingContext context;
    // The adapter is captured by copy, links included. The nodes are handed over out of order,
    // with lp3 ahead of lp1, so the expected order can come only from sorting.
    context.nodes = [adapter] {
        return std::vector<DeviceNode>{
            Node("/dev/ttyS0", NodeKind::Serial), adapter,
            Node("/dev/usb/lp3", NodeKind::UsbPrinter, "", "", "MFG:Other;MDL:Y;"),
            Node("/dev/usb/lp1", NodeKind::UsbPrinter, "", "", "MFG:Talvik;MDL:QTL7300;")};
    };
    // Two entries reach the adapter by different names, one through its link and one through its
    // path. Both must show up on the same port.
    context.printers = {{"Talvik Line 1", "/dev/serial/by-id/usb-FTDI_FT232R_A10-if00-port0"},
                        {"Talvik Line 2", "/dev/usb/lp1"},
                        {"Other", "/dev/ttyUSB0"}};
    context.lockHolder = [](const std::string& node) -> std::optional<LockHolder> {
        if (node == "/dev/ttyS0") {
            return LockHolder{42, "minicom"};
        }
        return std::nullopt;
    };
    const std::vector<PortFacts> ports = DescribePorts(context);
    ASSERT_EQ(ports.size(), 4u);
    // The family printer leads. The rest follow by kind: the other printer node, the USB adapter,
    // then the serial line.
    EXPECT_EQ(ports[0].node.path, "/dev/usb/lp1");
    EXPECT_TRUE(ports[0].family);
    EXPECT_EQ(ports[0].printers, std::vector<std::string>{"Talvik Line 2"});
    EXPECT_EQ(ports[1].node.path, "/dev/usb/lp3");
    EXPECT_EQ(ports[2].node.path, "/dev/ttyUSB0");
    // Printers keep the order of the table.
    EXPECT_EQ(ports[2].printers, (std::vector<std::string>{"Talvik Line 1", "Other"}));
    EXPECT_EQ(ports[3].node.path, "/dev/ttyS0");
    ASSERT_TRUE(ports[3].holder.has_value());
    EXPECT_EQ(ports[3].holder->program, "minicom");
    EXPECT_FALSE(ports[1].holder.has_value());
}

TEST(NextPortName, FirstFreeNumberOfTheKind) {
    struct Case {
        NodeKind kind;
        std::vector<std::string> used;
        std::string expected;
    };
    // The second row has a gap at 2 and a used name in lower case; the COM entry there does not
    // count for a USB name. The third shows the reverse: USB001 leaves COM1: free. In the fourth,
    // "com2:" blocks COM2:, so the number moves on to 3.
    const Case cases[] = {
        {NodeKind::UsbPrinter, {}, "USB001"},
        {NodeKind::UsbPrinter, {"usb001", "COM1:", "USB003"}, "USB002"},
        {NodeKind::UsbSerial, {"USB001"}, "COM1:"},
        {NodeKind::Serial, {"COM1:", "com2:"}, "COM3:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextPortName(c.kind, c.used), c.expected);
    }
}

}  // namespace
}  // namespace qtl::devices
