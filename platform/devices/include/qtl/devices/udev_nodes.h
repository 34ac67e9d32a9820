// The device nodes of this machine, as udev lists them (libudev). Tests run
// it under umockdev, which stands in for /sys and /dev.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qtl/devices/device_node.h"

namespace qtl::devices {

// Where the nodes come from: the real one asks udev; tests may hand in a
// fixed list.
using NodeSource = std::function<std::vector<DeviceNode>()>;

// Every candidate node, in udev's order. Empty when udev cannot be asked.
std::vector<DeviceNode> ListUdevNodes();

// The IEEE 1284 device id read from the printer-class node itself
// (LPIOC_GET_DEVICE_ID); empty when it cannot be read.
std::string ReadDeviceIdFromNode(const std::string& path);

}  // namespace qtl::devices
