// The print queues of the local print server (CUPS) that send their jobs
// through a printer's device node: the queue and the service tool must not
// write into the same printer at the same time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qtl::cups {

// What names a device node in a queue's device URI: its path and the links
// to it (serial:, parallel: and file: URIs), and for a USB device its strings
// (usb:// URIs name the device by make, model and serial number).
struct NodeIdentity {
    std::string path;
    std::vector<std::string> links;
    std::string usbManufacturer;
    std::string usbProduct;
    std::string usbSerial;
};

// printer-state values of a queue.
enum class QueueState { Idle = 3, Processing = 4, Stopped = 5 };

struct Queue {
    std::string name;
    std::string deviceUri;
    QueueState state = QueueState::Idle;
    bool accepting = true;
    std::string stateMessage;
};

// "idle", "printing", "paused"
std::string_view StateText(QueueState state);

// The device path of a serial:, parallel: or file: URI ("serial:/dev/ttyS0?baud=9600"
// gives "/dev/ttyS0"); empty for other URIs and for relative paths.
std::string UriDevicePath(std::string_view uri);

// Whether the queue's device URI names the node. Paths are compared after
// following links, so a by-id link and the node it leads to match.
bool UriNamesNode(std::string_view uri, const NodeIdentity& node);

// The queues of the print server, or none when no server answers (the
// server named by CUPS_SERVER or the client configuration). Says nothing.
std::vector<Queue> ListQueues();

// The queues of `queues` whose device URI names the node.
std::vector<Queue> QueuesOnNode(const std::vector<Queue>& queues, const NodeIdentity& node);

}  // namespace qtl::cups
