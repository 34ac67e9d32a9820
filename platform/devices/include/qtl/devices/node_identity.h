// What names a device node in a print queue's device URI: the node's path,
// its links and, for a USB device, its strings as udev reports them.
#pragma once

#include <string>

#include "qtl/cups_queues.h"
#include "qtl/devices/device_node.h"
#include "qtl/devices/udev_nodes.h"

namespace qtl::devices {

qtl::cups::NodeIdentity IdentityOfNode(const DeviceNode& node);

// The identity of the printer table's `device` value: the udev node it
// names, or only the path for a node udev does not list (a pseudo-terminal,
// a node not plugged in).
qtl::cups::NodeIdentity IdentityOfDevice(const std::string& device,
                                         const NodeSource& nodes = ListUdevNodes);

}  // namespace qtl::devices
