/*
 * Builds the port listing: one record per device node with its ownership, access verdict, lock
 * holder, table printers and family mark, in display order. The nodes, the access check and the
 * lock lookup come in as callbacks of the context, and an unset callback leaves its part at the
 * default. The matching rules behind the listing can be called on their own, as can the choice of
 * a new port name.
 */
#include "qtl/devices/port_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace qtl::devices {

namespace {

std::string Upper(std::string_view text) {
    std::string upper(text);
    // The unsigned char parameter matters: toupper is undefined for negative char values other
    // than EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

bool Contains(std::string_view text, std::string_view part) {
    return Upper(text).find(Upper(part)) != std::string::npos;
}

int KindRank(NodeKind kind) {
    switch (kind) {
        case NodeKind::UsbPrinter:
            return 0;
        case NodeKind::UsbSerial:
            return 1;
        case NodeKind::Serial:
            return 2;
    }
    return 3;
}

// stat follows symbolic links, so two different names match when they lead to the same device
// number. A missing path or anything but a character device gives false.
bool SameCharacterDevice(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev != 0 &&
           first.st_rdev == second.st_rdev;
}

}  // namespace

// A device id that names neither maker nor model does not settle the matter: the USB ids are still
// compared, and they need both halves. Case is ignored throughout, so "1d6b:7300" matches a listed
// "1D6B:7300".
bool IsFamilyNode(const DeviceNode& node, const std::vector<std::string>& familyUsbIds) {
    if (!node.deviceId.empty()) {
        const std::string maker = DeviceIdField(node.deviceId, "MFG", "MANUFACTURER");
        const std::string model = DeviceIdField(node.deviceId, "MDL", "MODEL");
        if (Contains(maker, "Talvik") || Contains(maker, "Quintal") ||
            Upper(model).starts_with("QTL")) {
            return true;
        }
    }
    if (node.vendorId.empty() || node.productId.empty()) {
        return false;
    }
    const std::string id = Upper(node.vendorId + ":" + node.productId);
    return std::any_of(familyUsbIds.begin(), familyUsbIds.end(),
                       [&id](const std::string& listed) { return Upper(listed) == id; });
}

bool DeviceNamesNode(const std::string& device, const DeviceNode& node) {
    // The file system is asked only when NamesNode finds no match.
    return !device.empty() && (NamesNode(node, device) || SameCharacterDevice(device, node.path));
}

std::vector<PortFacts> DescribePorts(const ListingContext& context) {
    std::vector<PortFacts> ports;
    for (DeviceNode& node : context.nodes ? context.nodes() : std::vector<DeviceNode>{}) {
        PortFacts facts;
        facts.ownership = ReadOwnership(node.path);
        facts.access =
            context.access ? context.access(node.path, facts.ownership) : AccessVerdict{};
        if (context.lockHolder) {
            facts.holder = context.lockHolder(node.path);
        }
        for (const TablePrinter& printer : context.printers) {
            if (DeviceNamesNode(printer.device, node)) {
                facts.printers.push_back(printer.name);
            }
        }
        facts.family = IsFamilyNode(node, context.familyUsbIds);
        // The move has to stay last, because every step above still reads node.
        facts.node = std::move(node);
        ports.push_back(std::move(facts));
    }
    std::stable_sort(ports.begin(), ports.end(), [](const PortFacts& a, const PortFacts& b) {
        if (a.family != b.family) {
            return a.family;
        }
        if (a.node.kind != b.node.kind) {
            return KindRank(a.node.kind) < KindRank(b.node.kind);
        }
        // Paths compare as plain text, so /dev/ttyUSB10 sorts before /dev/ttyUSB2.
        return a.node.path < b.node.path;
    });
    return ports;
}

std::string NextPortName(NodeKind kind, const std::vector<std::string>& usedPorts) {
    for (int number = 1;; ++number) {
        std::string name;
        if (kind == NodeKind::UsbPrinter) {
            name = std::to_string(number);
            // Pads to three digits without cutting longer numbers: 7 becomes USB007, 1000 becomes
            // USB1000.
            name.insert(0, name.size() < 3 ? 3 - name.size() : 0, '0');
            name = "USB" + name;
        } else {
            name = "COM" + std::to_string(number) + ":";
        }
        // Only the used name needs upper-casing, since the candidate is built in capitals. Gaps
        // are filled: with USB001 and USB003 taken, the result is USB002.
        const bool used =
            std::any_of(usedPorts.begin(), usedPorts.end(),
                        [&name](const std::string& port) { return Upper(port) == name; });
        if (!used) {
            return name;
        }
    }
}

}  // namespace qtl::devices
