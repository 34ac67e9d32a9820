// Which print queues print on a node: the device URI against the node.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "qtl/cups_queues.h"

namespace {

using qtl::cups::NodeIdentity;

TEST(CupsDeviceUri, ThePathOfSerialParallelAndFileUris) {
    const struct {
        const char* uri;
        const char* path;
    } cases[] = {
        {"serial:/dev/ttyS0?baud=115200+bits=8+parity=none", "/dev/ttyS0"},
        {"serial:/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"parallel:/dev/lp0", "/dev/lp0"},
        {"file:///dev/usb/lp0", "/dev/usb/lp0"},
        {"file:/tmp/out%20file", "/tmp/out file"},
        {"file:relative/path", ""},
        {"file://host/dev/lp0", ""},
        {"socket://10.0.0.5:9100", ""},
        {"ipp://printer.local/ipp/print", ""},
        {"serial:", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qtl::cups::UriDevicePath(c.uri), c.path) << c.uri;
    }
}

// A URI can match a node in three ways: by its path, by one of its listed links, or by its USB
// strings.
TEST(CupsDeviceUri, MatchesTheNodeByPathLinkOrUsbStrings) {
    NodeIdentity adapter;
    adapter.path = "/dev/ttyUSB0";
    // The third row matches through this list alone, as its path differs from adapter.path.
    adapter.links = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3F1-if00-port0"};
    adapter.usbManufacturer = "Talvik";
    adapter.usbProduct = "QTL7300 Printer";
    adapter.usbSerial = "A10KZ3F1";
    // For usb URIs the manufacturer is the host and the product is the path, compared after
    // percent decoding and without regard to case. A serial counts when it is given: OTHER1
    // refuses an otherwise matching printer, while the URI without a serial still matches.
    const struct {
        const char* uri;
        bool matches;
    } cases[] = {
        {"serial:/dev/ttyUSB0?baud=9600", true},
        {"serial:/dev/ttyUSB1?baud=9600", false},
        {"serial:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3F1-if00-port0", true},
        {"usb://Talvik/QTL7300%20Printer?serial=A10KZ3F1&interface=0", true},
        {"usb://Talvik/QTL7300%20Printer?serial=OTHER1", false},
        {"usb://talvik/qtl7300%20printer", true},
        {"usb://Talvik/QTL7400", false},
        {"socket://10.0.0.5:9100", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qtl::cups::UriNamesNode(c.uri, adapter), c.matches) << c.uri;
    }
    // A node without USB strings matches no usb:// URI, not even an empty serial.
    NodeIdentity line;
    line.path = "/dev/ttyS0";
    EXPECT_FALSE(qtl::cups::UriNamesNode("usb://Talvik/QTL7300?serial=", line));
}

TEST(CupsDeviceUri, ALinkAndItsTargetAreTheSameNode) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cups-uri-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "node";
    const std::filesystem::path link = folder / "printer";
    {
        std::FILE* file = std::fopen(target.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    std::filesystem::create_symlink(target, link);
    NodeIdentity node;
    // The two path strings differ, so a match has to come from resolving the link on disk. Both
    // directions are tried: first the node is known by its link, then the URI names the link.
    node.path = link.string();
    EXPECT_TRUE(qtl::cups::UriNamesNode("serial:" + target.string() + "?baud=9600", node));
    node.path = target.string();
    EXPECT_TRUE(qtl::cups::UriNamesNode("file://" + link.string(), node));
    // The node's path is now the target, so "on-it" is found through its link.
    const std::vector<qtl::cups::Queue> queues = {
        {"on-it", "serial:" + link.string(), qtl::cups::QueueState::Idle, true, ""},
        {"elsewhere", "serial:/dev/ttyS7", qtl::cups::QueueState::Idle, true, ""},
    };
    const auto found = qtl::cups::QueuesOnNode(queues, node);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "on-it");
    std::filesystem::remove_all(folder);
}

}  // namespace
