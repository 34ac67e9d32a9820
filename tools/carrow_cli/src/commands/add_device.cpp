#include "add_device.h"

#include <algorithm>

#include "qtl/devices/node_access.h"
#include "qtl/devices/udev_nodes.h"
#include "qtl/spooler.h"
#include "qtl/text.h"

namespace carrow_cli {

using qtl::json::JsonObject;

namespace {

using qtl::devices::DeviceNode;
using qtl::devices::NodeKind;
using qtl::devices::PortFacts;

std::string Describe(const DeviceNode& node) {
    std::string text = std::string(qtl::devices::KindText(node.kind));
    for (const std::string* part : {&node.product, &node.serial}) {
        if (!part->empty()) {
            text += ", " + *part;
        }
    }
    return text;
}

std::string PreferredPath(const DeviceNode& node) {
    return node.stablePath.empty() ? node.path : node.stablePath;
}

}  // namespace

Expected<AddDevice> ChooseAddDevice(const CommandLine& line, const std::vector<DeviceNode>& nodes,
                                    const std::vector<PortFacts>& ports,
                                    const std::vector<std::string>& usedPorts) {
    AddDevice chosen;
    const DeviceNode* node = nullptr;
    if (line.detect) {
        std::vector<const PortFacts*> family;
        for (const PortFacts& port : ports) {
            if (port.family) {
                family.push_back(&port);
            }
        }
        if (family.empty()) {
            return Failure{
                kExitFailure,
                "no printer of the QTL family was found among the serial lines and USB "
                "printer nodes of this machine.\nPlug the printer in and switch it on, or name "
                "its node with --device PATH (carrow ports lists the nodes)."};
        }
        if (family.size() > 1) {
            std::string message =
                "several printers of the QTL family were found; name one with --device PATH:";
            for (const PortFacts* port : family) {
                message += "\n  " + PreferredPath(port->node) + "  (" + Describe(port->node) + ")";
            }
            return Failure{kExitFailure, message};
        }
        node = &family.front()->node;
        chosen.device = PreferredPath(*node);
        chosen.notes += "Found " + chosen.device + " (" + Describe(*node) + ").\n";
    } else {
        chosen.device = line.device;
        const auto found =
            std::find_if(nodes.begin(), nodes.end(), [&line](const DeviceNode& candidate) {
                return qtl::devices::DeviceNamesNode(line.device, candidate);
            });
        node = found != nodes.end() ? &*found : nullptr;
        if (node != nullptr && !node->stablePath.empty() && line.device == node->path) {
            chosen.notes += "Note: " + node->path +
                            " can get another name when the device is plugged in again; " +
                            node->stablePath + " stays the same: use that path with --device.\n";
        }
    }
    if (node != nullptr) {
        chosen.kind = node->kind;
    }
    if (!line.port.empty()) {
        chosen.port = line.port;
    } else {
        // A node udev does not know (a pseudo-terminal, a node not plugged in
        // yet) is taken for a serial line unless it is named like a
        // printer-class node.
        const NodeKind kind = chosen.kind.value_or(
            chosen.device.starts_with("/dev/usb/lp") ? NodeKind::UsbPrinter : NodeKind::Serial);
        chosen.port = qtl::devices::NextPortName(kind, usedPorts);
        chosen.portDerived = true;
        chosen.notes += kind == NodeKind::UsbPrinter
                            ? "The node is a USB printer-class node: the printer gets the USB "
                              "port " +
                                  chosen.port + " (--port PORT chooses another).\n"
                            : "The node is a serial line: the printer gets the serial port " +
                                  chosen.port + " (--port PORT chooses another).\n";
    }
    const qtl::devices::NodeOwnership ownership = qtl::devices::ReadOwnership(chosen.device);
    if (ownership.known) {
        const qtl::devices::AccessVerdict verdict =
            qtl::devices::CheckAccess(chosen.device, ownership);
        chosen.mayOpen = verdict.mayOpen;
        if (!verdict.mayOpen) {
            chosen.notes +=
                "Warning: " + qtl::devices::AccessDeniedAdvice(chosen.device, ownership, verdict) +
                "\n";
        }
    }
    return chosen;
}

void AddDeviceJson(JsonObject& json, const AddDevice& chosen) {
    json.Text("port", chosen.port)
        .Text("device", chosen.device)
        .Bool("port_derived", chosen.portDerived);
    if (chosen.kind) {
        json.Text("node_kind", qtl::devices::KindKey(*chosen.kind));
    } else {
        json.Null("node_kind");
    }
    if (chosen.mayOpen) {
        json.Bool("may_open", *chosen.mayOpen);
    } else {
        json.Null("may_open");
    }
}

Expected<AddDevice> ChooseAddDevice(const CommandLine& line, const std::u16string& printerName) {
    std::vector<std::string> usedPorts;
    for (const qtl::spooler::PrinterRecord& printer : qtl::spooler::ListPrinters()) {
        if (!qtl::EqualsIgnoreCaseUnicode(printer.name, printerName)) {
            usedPorts.push_back(qtl::Utf16ToUtf8(printer.port));
        }
    }
    std::vector<DeviceNode> nodes;
    std::vector<PortFacts> ports;
    if (line.detect) {
        ports = qtl::devices::DescribePorts(qtl::devices::MachineContext());
    } else {
        nodes = qtl::devices::ListUdevNodes();
    }
    return ChooseAddDevice(line, nodes, ports, usedPorts);
}

}  // namespace carrow_cli
