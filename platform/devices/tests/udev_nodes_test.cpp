// The udev listing against a recorded workstation that umockdev stands in
// for: a USB-serial adapter with a by-id link, a printer of the family on a
// USB printer-class node with its IEEE 1284 id, a serial line with a UART,
// one without (left out) and a virtual console (left out).
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "qtl/devices/port_listing.h"
#include "umockdev_bed.h"

namespace qtl::devices {
namespace {

using testing::UmockdevBed;

const std::string kRecord = std::string(DEVICES_TEST_DATA) + "/workstation.umockdev";
const std::string kAdapterLink = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3F1-if00-port0";

class UdevNodes : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UmockdevBed::Active()) {
            GTEST_SKIP() << "run this program under umockdev-wrapper";
        }
        ASSERT_TRUE(bed_.AddRecord(kRecord)) << bed_.Error();
    }
    const DeviceNode* Find(const std::vector<DeviceNode>& nodes, const std::string& path) {
        const auto found = std::find_if(nodes.begin(), nodes.end(),
                                        [&path](const DeviceNode& n) { return n.path == path; });
        return found != nodes.end() ? &*found : nullptr;
    }
    UmockdevBed bed_;
};

TEST_F(UdevNodes, ListsSerialLinesAdaptersAndPrinterNodesWithTheirIds) {
    const std::vector<DeviceNode> nodes = ListUdevNodes();
    std::vector<std::string> paths;
    for (const DeviceNode& node : nodes) {
        paths.push_back(node.path);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/usb/lp0"}))
        << "ttyS1 has no UART and tty1 is a console";

    const DeviceNode* adapter = Find(nodes, "/dev/ttyUSB0");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->kind, NodeKind::UsbSerial);
    EXPECT_EQ(adapter->stablePath, kAdapterLink);
    EXPECT_EQ(adapter->links.size(), 2u);
    EXPECT_EQ(adapter->vendorId + ":" + adapter->productId, "0403:6001");
    EXPECT_EQ(adapter->manufacturer, "FTDI");
    EXPECT_EQ(adapter->product, "FT232R USB UART");
    EXPECT_EQ(adapter->serial, "A10KZ3F1");
    EXPECT_EQ(adapter->deviceId, "");

    const DeviceNode* printer = Find(nodes, "/dev/usb/lp0");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->kind, NodeKind::UsbPrinter);
    EXPECT_EQ(printer->stablePath, "");
    EXPECT_EQ(printer->vendorId + ":" + printer->productId, "2f1c:7300");
    EXPECT_EQ(printer->serial, "QTL0042");
    EXPECT_EQ(printer->deviceId,
              "MFG:Talvik;CMD:ESC/QTL;MDL:QTL7300;CLS:PRINTER;DES:Talvik QTL7300 document "
              "printer;");

    const DeviceNode* line = Find(nodes, "/dev/ttyS0");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->kind, NodeKind::Serial);
    EXPECT_EQ(line->vendorId, "");
}

TEST_F(UdevNodes, DescribesAccessFamilyAndThePrinterOnEachNode) {
    // The printer node belongs to the group lp with mode 0660; the listing
    // is judged for a user who is in no group.
    const group* lp = ::getgrnam("lp");
    ASSERT_NE(lp, nullptr);
    const std::string printerNode = bed_.Root() + "/dev/usb/lp0";
    ASSERT_EQ(::chown(printerNode.c_str(), static_cast<uid_t>(-1), lp->gr_gid), 0);
    ASSERT_EQ(::chmod(printerNode.c_str(), 0660), 0);

    ListingContext context;
    context.printers = {{"Talvik Counter", kAdapterLink}};
    context.lockHolder = [](const std::string&) { return std::nullopt; };
    context.access = [](const std::string&, const NodeOwnership& node) {
        return JudgeAccess(node, UserIdentity{1000, 1000, {}, "tech"}, false);
    };
    const std::vector<PortFacts> ports = DescribePorts(context);
    ASSERT_EQ(ports.size(), 3u);

    EXPECT_EQ(ports[0].node.path, "/dev/usb/lp0");
    EXPECT_TRUE(ports[0].family);
    EXPECT_EQ(ports[0].ownership.group, "lp");
    EXPECT_EQ(ModeText(ports[0].ownership.mode), "crw-rw----");
    EXPECT_FALSE(ports[0].access.mayOpen);
    EXPECT_EQ(ports[0].access.groupToJoin, "lp");

    EXPECT_EQ(ports[1].node.path, "/dev/ttyUSB0");
    EXPECT_FALSE(ports[1].family);
    EXPECT_EQ(ports[1].printers, std::vector<std::string>{"Talvik Counter"});
    EXPECT_EQ(ports[2].node.path, "/dev/ttyS0");
    EXPECT_TRUE(ports[2].printers.empty());

    // Listed by its USB ids, the adapter is of the family too.
    context.familyUsbIds = {"0403:6001"};
    EXPECT_TRUE(DescribePorts(context)[1].family);
}

}  // namespace
}  // namespace qtl::devices
