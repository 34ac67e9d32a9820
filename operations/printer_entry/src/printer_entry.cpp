#include "printer_entry.h"

#include <algorithm>

#include "node_queue_hold.h"
#include "printer_choice.h"
#include "qtl/devices/node_access.h"
#include "qtl/devices/udev_nodes.h"
#include "qtl/error_text.h"
#include "qtl/registry.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
#include "result_report.h"

namespace qtlops {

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

NodeChoice ChoosePrinterNode(const NodeRequest& request, const std::vector<DeviceNode>& nodes,
                             const std::vector<PortFacts>& ports,
                             const std::vector<std::string>& usedPorts) {
    NodeChoice choice;
    PrinterNode& chosen = choice.chosen;
    const DeviceNode* node = nullptr;
    if (request.detect) {
        std::vector<const PortFacts*> family;
        for (const PortFacts& port : ports) {
            if (port.family) {
                family.push_back(&port);
            }
        }
        if (family.empty()) {
            choice.refusal =
                "no printer of the QTL family was found among the serial lines and USB "
                "printer nodes of this machine.\nPlug the printer in and switch it on, or name "
                "its node with --device PATH (carrow ports lists the nodes).";
            return choice;
        }
        if (family.size() > 1) {
            choice.refusal =
                "several printers of the QTL family were found; name one with --device PATH:";
            for (const PortFacts* port : family) {
                choice.refusal +=
                    "\n  " + PreferredPath(port->node) + "  (" + Describe(port->node) + ")";
            }
            return choice;
        }
        node = &family.front()->node;
        chosen.device = PreferredPath(*node);
        chosen.notes += "Found " + chosen.device + " (" + Describe(*node) + ").\n";
    } else {
        chosen.device = request.device;
        const auto found =
            std::find_if(nodes.begin(), nodes.end(), [&request](const DeviceNode& candidate) {
                return qtl::devices::DeviceNamesNode(request.device, candidate);
            });
        node = found != nodes.end() ? &*found : nullptr;
        if (node != nullptr && !node->stablePath.empty() && request.device == node->path) {
            chosen.notes += "Note: " + node->path +
                            " can get another name when the device is plugged in again; " +
                            node->stablePath + " stays the same: use that path with --device.\n";
        }
    }
    if (node != nullptr) {
        chosen.kind = node->kind;
    }
    if (!request.port.empty()) {
        chosen.port = request.port;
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
    return choice;
}

std::vector<std::string> PortsUsedBesides(const std::u16string& printerName) {
    std::vector<std::string> usedPorts;
    for (const qtl::spooler::PrinterRecord& printer : qtl::spooler::ListPrinters()) {
        if (!qtl::EqualsIgnoreCaseUnicode(printer.name, printerName)) {
            usedPorts.push_back(qtl::Utf16ToUtf8(printer.port));
        }
    }
    return usedPorts;
}

NodeChoice ChoosePrinterNode(const NodeRequest& request, const std::u16string& printerName) {
    std::vector<DeviceNode> nodes;
    std::vector<PortFacts> ports;
    if (request.detect) {
        ports = qtl::devices::DescribePorts(qtl::devices::MachineContext());
    } else {
        nodes = qtl::devices::ListUdevNodes();
    }
    return ChoosePrinterNode(request, nodes, ports, PortsUsedBesides(printerName));
}

DWORD WriteFamilyPrinter(const std::u16string& name, const std::string& port,
                         const std::string& device, bool makeDefault) {
    qtl::spooler::PrinterRecord printer;
    printer.name = name;
    printer.port = qtl::Utf8ToUtf16(port);
    printer.device = qtl::Utf8ToUtf16(device);
    printer.model = u"QTL7300";
    return qtl::spooler::AddPrinter(printer, makeDefault);
}

std::vector<FamilyTablePrinter> ListFamilyTable() {
    const std::optional<std::u16string> defaultName = qtl::spooler::DefaultPrinterName();
    const std::vector<qtl::cups::Queue> queues = qtl::cups::ListQueues();
    std::vector<FamilyTablePrinter> table;
    for (qtl::spooler::PrinterRecord& printer : FamilyPrinters(qtl::spooler::ListPrinters())) {
        FamilyTablePrinter entry;
        entry.isDefault = defaultName && qtl::EqualsIgnoreCaseUnicode(printer.name, *defaultName);
        if (!queues.empty()) {
            entry.queues = QueuesOnDevice(queues, qtl::Utf16ToUtf8(printer.device));
        }
        entry.printer = std::move(printer);
        table.push_back(std::move(entry));
    }
    return table;
}

std::vector<MachinePort> ListMachinePorts() {
    const std::vector<qtl::cups::Queue> queues = qtl::cups::ListQueues();
    std::vector<MachinePort> ports;
    for (PortFacts& facts : qtl::devices::DescribePorts(qtl::devices::MachineContext())) {
        std::vector<qtl::cups::Queue> on = QueuesOnDevice(queues, facts.node);
        ports.push_back({std::move(facts), std::move(on)});
    }
    return ports;
}

std::string TableWriteFailure(DWORD code, const char* what, qtlloader::Audience audience) {
    const std::string table = qtl::registry::FilePath();
    const std::string advice =
        code == ERROR_ACCESS_DENIED ? qtl::devices::TableAccessAdvice(table) : std::string();
    if (audience == qtlloader::Audience::Dialog) {
        return "Cannot " + std::string(what) + " the printer table " + table + ": " +
               qtl::SystemErrorText(code) + " " +
               (advice.empty() ? "Make sure you may write that file and its folder." : advice);
    }
    const std::string& problem = qtl::registry::LastUpdateProblem();
    const std::string failure = "cannot " + std::string(what) + " the printer table " + table +
                                ": " + qtlloader::ResultSentence(code) +
                                (problem.empty() ? "" : " (" + problem + ")");
    if (!advice.empty()) {
        return failure + "\n" + advice +
               "\nWhat to do: follow the fix above, then run the command again.";
    }
    return failure +
           "\nWhat to do: make sure you may write that file and its folder (or point "
           "QTL_REGISTRY at a file you may write), then run the command again.";
}

}  // namespace qtlops
