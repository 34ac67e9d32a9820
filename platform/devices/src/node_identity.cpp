/*
 * Converts a device node into the qtl::cups identity record. A device name is resolved by walking
 * the node source, and the first node it names wins.
 */
#include "qtl/devices/node_identity.h"

#include "qtl/devices/port_listing.h"

namespace qtl::devices {

qtl::cups::NodeIdentity IdentityOfNode(const DeviceNode& node) {
    qtl::cups::NodeIdentity identity;
    identity.path = node.path;
    identity.links = node.links;
    identity.usbManufacturer = node.manufacturer;
    identity.usbProduct = node.product;
    identity.usbSerial = node.serial;
    return identity;
}

qtl::cups::NodeIdentity IdentityOfDevice(const std::string& device, const NodeSource& nodes) {
    for (const DeviceNode& node : nodes()) {
        if (DeviceNamesNode(device, node)) {
            qtl::cups::NodeIdentity identity = IdentityOfNode(node);
            // Appended even when it equals the path or a known link, so duplicates can occur.
            identity.links.push_back(device);
            return identity;
        }
    }
    // With no matching node the name itself becomes the path, and the USB fields stay empty.
    qtl::cups::NodeIdentity identity;
    identity.path = device;
    return identity;
}

}  // namespace qtl::devices
