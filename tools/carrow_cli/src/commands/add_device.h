// The node and port of a printer that carrow printers add writes: the node
// given with --device (a /dev/serial/by-id link is kept as given, so that
// the entry survives plugging the printer in again) or found with --detect,
// and the port given with --port or chosen by the node's kind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_status.h"
#include "json_writer.h"
#include "qtl/devices/device_node.h"
#include "qtl/devices/port_listing.h"

namespace carrow_cli {

struct AddDevice {
    std::string device;
    std::string port;
    bool portDerived = false;                    // chosen by the node's kind, not given
    std::optional<qtl::devices::NodeKind> kind;  // none: udev does not know the node
    std::optional<bool> mayOpen;                 // none: the node is not there
    std::string notes;  // lines for the user ("Note: ...\n", "Warning: ...\n")
};

// `nodes` are the machine's nodes (udev), `ports` the described ones (for
// --detect), `usedPorts` the ports of the table's other printers.
Expected<AddDevice> ChooseAddDevice(const CommandLine& line,
                                    const std::vector<qtl::devices::DeviceNode>& nodes,
                                    const std::vector<qtl::devices::PortFacts>& ports,
                                    const std::vector<std::string>& usedPorts);

// The same with this machine's nodes and printer table; `printerName` is the
// printer being added (its own port does not count as used).
Expected<AddDevice> ChooseAddDevice(const CommandLine& line, const std::u16string& printerName);

// The JSON members of the choice: "port", "device", "port_derived",
// "node_kind" and "may_open" (null when unknown).
void AddDeviceJson(qtl::json::JsonObject& json, const AddDevice& chosen);

}  // namespace carrow_cli
