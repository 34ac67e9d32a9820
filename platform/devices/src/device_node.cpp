/*
 * Answers questions about a device node from strings alone: what its kind is called, whether a
 * path is one of its names, and what a field of its device id holds. It keeps no state and touches
 * no device. DeviceIdField walks the id from left to right, using the two helpers to ignore outer
 * spaces and letter case, and stops at the first key that matches either spelling.
 */
#include "qtl/devices/device_node.h"

#include <algorithm>
#include <cctype>

namespace qtl::devices {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string_view KindText(NodeKind kind) {
    switch (kind) {
        case NodeKind::Serial:
            return "serial";
        case NodeKind::UsbSerial:
            return "USB-serial";
        case NodeKind::UsbPrinter:
            return "USB printer class";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "serial";
}

std::string_view KindKey(NodeKind kind) {
    switch (kind) {
        case NodeKind::Serial:
            return "serial";
        case NodeKind::UsbSerial:
            return "usb-serial";
        case NodeKind::UsbPrinter:
            return "usb-printer";
    }
    return "serial";
}

bool NamesNode(const DeviceNode& node, std::string_view path) {
    // Plain text comparison: a link that udev did not list is not resolved here.
    return path == node.path ||
           std::find(node.links.begin(), node.links.end(), path) != node.links.end();
}

std::string DeviceIdField(std::string_view deviceId, std::string_view shortKey,
                          std::string_view longKey) {
    // Fields are "KEY:value;" pairs; keys compare without regard to case.
    while (!deviceId.empty()) {
        // A last field without ';' runs to the end of the text. In "MFG:X;MDL:7300" the first pass
        // has end 5 and removes 6 characters; the second has end 8, and the min below keeps the
        // removal at 8, not 9.
        const std::size_t end = std::min(deviceId.find(';'), deviceId.size());
        const std::string_view field = deviceId.substr(0, end);
        deviceId.remove_prefix(std::min(end + 1, deviceId.size()));
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trimmed(field.substr(0, colon));
        if (SameLetters(key, shortKey) || SameLetters(key, longKey)) {
            // Only the first colon separates, so later ones stay in the value.
            return std::string(Trimmed(field.substr(colon + 1)));
        }
    }
    return {};
}

}  // namespace qtl::devices
