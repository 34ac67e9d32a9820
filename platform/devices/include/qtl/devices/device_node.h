// A device node that a printer of the family can be reached through: a serial
// line with a real UART (ttyS*), a USB-serial adapter (ttyUSB*, ttyACM*) or a
// USB printer-class node (usb/lp*), as udev describes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qtl::devices {

enum class NodeKind { Serial, UsbSerial, UsbPrinter };

// "serial", "USB-serial", "USB printer class"
std::string_view KindText(NodeKind kind);
// "serial", "usb-serial", "usb-printer" (for JSON)
std::string_view KindKey(NodeKind kind);

struct DeviceNode {
    std::string path;  // "/dev/ttyUSB0"
    // The first /dev/serial/by-id link, which stays the same when the device
    // is plugged in again; empty when udev made none.
    std::string stablePath;
    std::vector<std::string> links;  // every link udev made to the node
    NodeKind kind = NodeKind::Serial;
    // The USB device the node belongs to (empty for a plain serial line):
    // ids as four lower-case hex digits, the device's own strings.
    std::string vendorId;
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
    // The IEEE 1284 device id of a printer-class node
    // ("MFG:...;MDL:...;..."); empty when it cannot be read.
    std::string deviceId;
};

// Whether `path` names this node: the node itself or one of its links.
bool NamesNode(const DeviceNode& node, std::string_view path);

// The value of a field of an IEEE 1284 device id ("MDL" or its long form
// "MODEL"); empty when absent.
std::string DeviceIdField(std::string_view deviceId, std::string_view shortKey,
                          std::string_view longKey);

}  // namespace qtl::devices
