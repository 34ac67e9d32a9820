/*
 * Lists the serial and USB printer nodes that udev knows, each with its links and, for USB
 * devices, its identity. The enumeration covers two subsystems; each device is first sorted into a
 * kind or dropped, and the kind then decides which further details are read. Text obtained from
 * udev or from the node passes through one cleaning step, which also copies it out of the memory
 * libudev owns. A failure to set up or scan gives an empty list, and a device that cannot be
 * opened through udev is skipped.
 */
#include "qtl/devices/udev_nodes.h"
#include "qtl/unique_fd.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>

namespace qtl::devices {

namespace {

// Texts that come from a device are shown on terminals: longer ones are cut
// and control characters replaced.
constexpr std::size_t kMaxTextBytes = 512;

// A null pointer gives an empty string, so callers can pass on a libudev result without testing
// it. Each control byte becomes one '?', which keeps the length: an escape byte followed by "[31m"
// turns into "?[31m". Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
std::string Clean(const char* text) {
    std::string cleaned;
    if (text == nullptr) {
        return cleaned;
    }
    for (const char* c = text; *c != '\0' && cleaned.size() < kMaxTextBytes; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        cleaned += byte < 0x20 || byte == 0x7f ? '?' : *c;
    }
    return cleaned;
}

// One deleter serves the three libudev types by overload. Each call drops one reference, so a
// UdevPtr may hold only an object whose reference the caller owns, not a borrowed parent device.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Accepts a null device because a parent lookup may find none; the result is then empty, just as
// for a missing attribute.
std::string Attribute(udev_device* device, const char* name) {
    return device != nullptr ? Clean(udev_device_get_sysattr_value(device, name)) : std::string();
}

std::string Property(udev_device* device, const char* name) {
    return Clean(udev_device_get_property_value(device, name));
}

std::string LowerHex(std::string id) {
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

// A ttyS node names a real UART only when the driver found one: the "type"
// attribute of the 8250 driver is 0 for a port without hardware.
bool HasUart(udev_device* device) {
    const char* type = udev_device_get_sysattr_value(device, "type");
    // A missing attribute counts as a UART, so a port is left out only when the driver plainly
    // reports type 0.
    return type == nullptr || std::string_view(type) != "0";
}

// Sets kind only when it returns true. The subsystem is tested before the name, and tty names
// outside the listed prefixes, such as tty1, are rejected.
bool KindOf(udev_device* device, NodeKind& kind) {
    const std::string_view subsystem =
        udev_device_get_subsystem(device) != nullptr ? udev_device_get_subsystem(device) : "";
    const std::string_view name =
        udev_device_get_sysname(device) != nullptr ? udev_device_get_sysname(device) : "";
    if (subsystem == "usbmisc" && name.starts_with("lp")) {
        kind = NodeKind::UsbPrinter;
        return true;
    }
    if (subsystem != "tty") {
        return false;
    }
    if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) {
        kind = NodeKind::UsbSerial;
        return true;
    }
    if (name.starts_with("ttyS") && HasUart(device)) {
        kind = NodeKind::Serial;
        return true;
    }
    return false;
}

std::vector<std::string> Links(udev_device* device) {
    std::vector<std::string> links;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(device)) {
        links.push_back(Clean(udev_list_entry_get_name(entry)));
    }
    if (links.empty()) {
        // Without udev's database the links are still in the DEVLINKS property.
        std::istringstream words(Property(device, "DEVLINKS"));
        for (std::string link; words >> link;) {
            links.push_back(link);
        }
    }
    // Sorting makes the order independent of udev's, and so also the choice of the stable path,
    // which takes the first match.
    std::sort(links.begin(), links.end());
    return links;
}

// Fills each field separately: sysfs attributes of the USB device come first, then udev properties
// for whatever is still empty. One node can therefore mix both sources.
void ReadUsbIdentity(udev_device* device, DeviceNode& node) {
    // The parent is borrowed from the child device: it lives as long as the child and must not be
    // unreferenced here.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (usb != nullptr) {
        node.vendorId = LowerHex(Attribute(usb, "idVendor"));
        node.productId = LowerHex(Attribute(usb, "idProduct"));
        node.manufacturer = Attribute(usb, "manufacturer");
        node.product = Attribute(usb, "product");
        node.serial = Attribute(usb, "serial");
    }
    // udev's own properties where sysfs had nothing.
    if (node.vendorId.empty()) {
        node.vendorId = LowerHex(Property(device, "ID_VENDOR_ID"));
    }
    if (node.productId.empty()) {
        node.productId = LowerHex(Property(device, "ID_MODEL_ID"));
    }
    if (node.manufacturer.empty()) {
        node.manufacturer = Property(device, "ID_VENDOR");
    }
    if (node.product.empty()) {
        node.product = Property(device, "ID_MODEL");
    }
    if (node.serial.empty()) {
        node.serial = Property(device, "ID_SERIAL_SHORT");
    }
}

std::string DeviceIdOf(udev_device* device, const std::string& path) {
    // The printer driver publishes the id on the USB interface; reading it
    // there needs no access to the node.
    udev_device* interface =
        udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
    std::string id = Attribute(interface, "ieee1284_id");
    // The node is opened only if the interface offers no id, which covers both a missing parent
    // and an empty attribute.
    return id.empty() ? ReadDeviceIdFromNode(path) : id;
}

}  // namespace

std::string ReadDeviceIdFromNode(const std::string& path) {
    // The printer-class driver's request: its number 1 in the 'P' range,
    // the buffer's length in the request.
    std::array<char, 1024> buffer{};
    const unsigned long request = _IOC(_IOC_READ, 'P', 1, buffer.size());
    // O_NONBLOCK keeps the open from waiting for the device, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return {};
    }
    const int rc = ::ioctl(fd.get(), request, buffer.data());
    fd.reset();
    if (rc < 0) {
        return {};
    }
    // Two bytes of length (big-endian, the two counted), then the text.
    const std::size_t length =
        (static_cast<unsigned char>(buffer[0]) << 8) | static_cast<unsigned char>(buffer[1]);
    if (length <= 2) {
        return {};
    }
    // The device's own length is not relied on beyond the buffer: a stated 2000 is limited to
    // 1023, leaving 1021 characters after the two length bytes. The check above keeps the
    // subtraction from wrapping around.
    const std::size_t textLength = std::min(length, buffer.size() - 1) - 2;
    const std::string text(buffer.data() + 2, textLength);
    // Going through c_str() ends the text at the first zero byte, and Clean then applies its own
    // limit of 512 bytes.
    return Clean(text.c_str());
}

std::vector<DeviceNode> ListUdevNodes() {
    std::vector<DeviceNode> nodes;
    UdevPtr<udev> context(udev_new());
    if (!context) {
        return nodes;
    }
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate) {
        return nodes;
    }
    // Several subsystem matches widen the search: a device in either one is found.
    udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
    udev_enumerate_add_match_subsystem(enumerate.get(), "usbmisc");
    if (udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return nodes;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        // Devices without a node under /dev cannot be opened as a port, so they are passed over.
        if (!device || udev_device_get_devnode(device.get()) == nullptr) {
            continue;
        }
        DeviceNode node;
        if (!KindOf(device.get(), node.kind)) {
            continue;
        }
        node.path = Clean(udev_device_get_devnode(device.get()));
        node.links = Links(device.get());
        for (const std::string& link : node.links) {
            // Links are sorted, so with several by-id names the alphabetically first is taken.
            // Without one, stablePath stays empty.
            if (link.starts_with("/dev/serial/by-id/")) {
                node.stablePath = link;
                break;
            }
        }
        // Plain serial lines skip the USB lookup, which leaves their ids and names empty.
        if (node.kind != NodeKind::Serial) {
            ReadUsbIdentity(device.get(), node);
        }
        if (node.kind == NodeKind::UsbPrinter) {
            node.deviceId = DeviceIdOf(device.get(), node.path);
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace qtl::devices
