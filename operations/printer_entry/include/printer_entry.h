// A new printer of the printer table: the node it is reached through, given
// (a /dev/serial/by-id link is kept as given, so that the entry survives
// plugging the printer in again) or found as the one printer of the family
// among the machine's ports; the port given or chosen by the node's kind
// among those the table's other printers use; and the entry written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qtl/cups_queues.h"
#include "qtl/devices/device_node.h"
#include "qtl/devices/port_listing.h"
#include "qtl/spooler.h"
#include "qtl/win_types.h"
#include "result_codes.h"

namespace qtlops {

// What the user asked for: a node (`device`) or the one printer found
// (`detect`), and a port; an empty port is chosen by the node's kind.
struct NodeRequest {
    std::string device;
    std::string port;
    bool detect = false;
};

struct PrinterNode {
    std::string device;
    std::string port;
    bool portDerived = false;                    // chosen by the node's kind, not given
    std::optional<qtl::devices::NodeKind> kind;  // none: udev does not know the node
    std::optional<bool> mayOpen;                 // none: the node is not there
    std::string notes;  // lines for the user ("Note: ...\n", "Warning: ...\n")
};

// The choice, or why there is none (no printer of the family found, or
// several): `refusal` is not empty then.
struct NodeChoice {
    PrinterNode chosen;
    std::string refusal;
};

// `nodes` are the machine's nodes (udev), `ports` the described ones (for
// `detect`), `usedPorts` the ports of the table's other printers.
NodeChoice ChoosePrinterNode(const NodeRequest& request,
                             const std::vector<qtl::devices::DeviceNode>& nodes,
                             const std::vector<qtl::devices::PortFacts>& ports,
                             const std::vector<std::string>& usedPorts);

// The same with this machine's nodes and printer table; `printerName` is the
// printer being added (its own port does not count as used).
NodeChoice ChoosePrinterNode(const NodeRequest& request, const std::u16string& printerName);

// The ports of the table's printers other than `printerName` (letter case
// does not matter), which a new port must not take.
std::vector<std::string> PortsUsedBesides(const std::u16string& printerName);

// Writes the printer of the family on `port` and `device` into the table
// (replacing one of that name); the result of the spooler's AddPrinter.
DWORD WriteFamilyPrinter(const std::u16string& name, const std::string& port,
                         const std::string& device, bool makeDefault);

// A printer of the family in the table, whether it is the default printer
// and the print queues (CUPS) that print on its node, in the table's order.
struct FamilyTablePrinter {
    qtl::spooler::PrinterRecord printer;
    bool isDefault = false;
    std::vector<qtl::cups::Queue> queues;
};
std::vector<FamilyTablePrinter> ListFamilyTable();

// The serial lines and USB printer nodes of this machine (the family's
// first), each with the print queues that print on it.
struct MachinePort {
    qtl::devices::PortFacts facts;
    std::vector<qtl::cups::Queue> queues;
};
std::vector<MachinePort> ListMachinePorts();

// What a failed `what` ("write", "change") of the printer table with result
// `code` tells each audience: carrow the result's sentence, the update's
// problem and what to do; the dialog the system's error text and the advice.
std::string TableWriteFailure(DWORD code, const char* what, qtlloader::Audience audience);

}  // namespace qtlops
