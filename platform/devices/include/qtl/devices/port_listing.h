// The ports a technician can choose from: each candidate node with what the
// user needs to know about it (may I open it, who holds it, which printer
// of the table uses it, is it a printer of the family), family first.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qtl/devices/device_node.h"
#include "qtl/devices/node_access.h"
#include "qtl/devices/node_lock.h"
#include "qtl/devices/udev_nodes.h"

namespace qtl::devices {

// A printer of the printer table, by the node it uses.
struct TablePrinter {
    std::string name;
    std::string device;
};

struct PortFacts {
    DeviceNode node;
    NodeOwnership ownership;
    AccessVerdict access;
    std::optional<LockHolder> holder;   // set while another program holds it
    std::vector<std::string> printers;  // names of the table's printers on it
    bool family = false;                // a printer of the QTL family
};

struct ListingContext {
    NodeSource nodes = ListUdevNodes;
    std::vector<TablePrinter> printers;
    // USB ids of the family as "vvvv:pppp" (any letter case).
    std::vector<std::string> familyUsbIds;
    std::function<std::optional<LockHolder>(const std::string&)> lockHolder =
        [](const std::string& node) { return FindLockHolder(node); };
    std::function<AccessVerdict(const std::string&, const NodeOwnership&)> access = CheckAccess;
};

// The monitor key's value that lists the family's USB ids (multi-string of
// "vvvv:pppp" entries), beside "USB Ports".
inline constexpr char16_t kFamilyUsbIdsValue[] = u"USB Device Ids";

// The context of this machine: udev, the printer table and the family's USB
// ids from the registry file.
ListingContext MachineContext();

// Whether the node is a printer of the family: its IEEE 1284 id names the
// maker (Talvik, Quintal) or a QTL model, or its USB ids are listed.
bool IsFamilyNode(const DeviceNode& node, const std::vector<std::string>& familyUsbIds);

// Whether the printer table's `device` value names the node (its path, one
// of its links, or a link that leads to the same device).
bool DeviceNamesNode(const std::string& device, const DeviceNode& node);

// Every candidate node described; family first, then printer-class nodes,
// USB-serial adapters and serial lines, each by path.
std::vector<PortFacts> DescribePorts(const ListingContext& context);

// The port name a new printer on a node of `kind` gets: "USB001", "USB002",
// ... for a printer-class node, "COM1:", "COM2:", ... for the others; the
// first that no port of `usedPorts` has (letter case does not count).
std::string NextPortName(NodeKind kind, const std::vector<std::string>& usedPorts);

}  // namespace qtl::devices
