// carrow ports: the serial lines and USB printer nodes of this machine, each
// with what a technician needs to pick the printer's port.
#include <algorithm>

#include "command_report.h"
#include "commands.h"
#include "cups_hold.h"
#include "printer_entry.h"
#include "qtl/devices/port_listing.h"

namespace carrow_cli {

using qtl::json::JsonObject;

namespace {

using qtl::devices::NodeKind;
using qtl::devices::PortFacts;

// Parts the device does not report are skipped together with their separator: ids 1234 and 5678
// with only a product "Model" and serial "77" give "1234:5678  Model  serial 77".
std::string UsbText(const qtl::devices::DeviceNode& node) {
    std::string text = node.vendorId + ":" + node.productId;
    for (const std::string* part : {&node.manufacturer, &node.product}) {
        if (!part->empty()) {
            text += "  " + *part;
        }
    }
    if (!node.serial.empty()) {
        text += "  serial " + node.serial;
    }
    return text;
}

// The cases are tried from the best to the worst, and the first that fits gives the advice. With
// unknown ownership there is no group or mode to show, so that case must come first.
std::string AccessText(const PortFacts& port) {
    if (!port.ownership.known) {
        return "cannot be looked at";
    }
    std::string text =
        "group " + port.ownership.group + ", " + qtl::devices::ModeText(port.ownership.mode) + ": ";
    if (port.access.mayOpen) {
        return text + "you may open it";
    }
    // Has to stand before the next test: groupToJoin may be set here as well, and the user would
    // be told to join a group a second time instead of logging in again.
    if (port.access.joinedButNotLoggedIn) {
        return text + "you may not open it yet: you joined the group " + port.access.groupToJoin +
               " after you logged in; log in again";
    }
    if (!port.access.groupToJoin.empty()) {
        return text + "you may not open it; join the group " + port.access.groupToJoin + ": " +
               qtl::devices::JoinGroupCommand(port.access.groupToJoin) + ", then log in again";
    }
    // No group would help here, so there is no command to offer.
    return text + "you may not open it; ask an administrator for access";
}

// The advice of AccessText without its explanation, for the JSON. Empty when the port may be
// opened already or when no group would give access, so a script can tell "nothing to run" from a
// step to take.
std::string FixCommand(const PortFacts& port) {
    if (port.access.mayOpen || port.access.groupToJoin.empty()) {
        return {};
    }
    return port.access.joinedButNotLoggedIn
               ? "log in again"
               : qtl::devices::JoinGroupCommand(port.access.groupToJoin) + ", then log in again";
}

std::string HolderText(const PortFacts& port) {
    // No holder means the port is free; a holder whose program name is unknown is still reported,
    // by its process number.
    if (!port.holder) {
        return "no";
    }
    return "held by " + (port.holder->program.empty() ? "a program" : port.holder->program) +
           " (process " + std::to_string(port.holder->pid) + ")";
}

// `queues`: those that print on the port's node.
JsonObject PortJson(const PortFacts& port, const std::vector<qtl::cups::Queue>& queues) {
    const qtl::devices::DeviceNode& node = port.node;
    JsonObject json;
    json.Text("path", node.path);
    // Facts that can be missing go through TextOrNull, so their keys stay in the object and
    // readers need not test for them.
    json.TextOrNull("stable_path", node.stablePath);
    json.Text("kind", qtl::devices::KindKey(node.kind))
        .Text("kind_text", qtl::devices::KindText(node.kind))
        .Bool("family", port.family);
    json.TextOrNull("vendor_id", node.vendorId);
    json.TextOrNull("product_id", node.productId);
    json.TextOrNull("manufacturer", node.manufacturer);
    json.TextOrNull("product", node.product);
    json.TextOrNull("serial", node.serial);
    json.TextOrNull("device_id", node.deviceId);
    // Group and mode mean something only when the ownership could be read; otherwise an empty text
    // is passed in their place.
    json.TextOrNull("group", port.ownership.known ? port.ownership.group : std::string());
    json.TextOrNull(
        "mode", port.ownership.known ? qtl::devices::ModeText(port.ownership.mode) : std::string());
    json.Bool("may_open", port.access.mayOpen);
    // Held back when the port may be opened, so that it agrees with fix_command, which is empty
    // then too.
    json.TextOrNull("group_to_join", port.access.mayOpen ? std::string() : port.access.groupToJoin);
    json.TextOrNull("fix_command", FixCommand(port));
    json.Bool("in_use", port.holder.has_value());
    if (port.holder) {
        json.Number("holder_pid", port.holder->pid);
        json.TextOrNull("holder_program", port.holder->program);
    } else {
        // Both keys are written in this branch as well, so each port's object has the same members
        // whether or not it is in use.
        json.Null("holder_pid").Null("holder_program");
    }
    std::vector<JsonObject> printers;
    for (const std::string& name : port.printers) {
        printers.push_back(JsonObject().Text("name", name));
    }
    json.Array("printers", printers);
    json.Array("print_queues", QueuesJson(queues));
    return json;
}

// The same facts as PortJson, laid out for people; lines that make no sense for the kind of node
// are left out.
std::string PortText(const PortFacts& port, const std::vector<qtl::cups::Queue>& queues) {
    const qtl::devices::DeviceNode& node = port.node;
    std::string text = node.path + (port.family ? "  [QTL family]" : "") + "\n";
    const auto line = [&text](const char* label, const std::string& value) {
        std::string padded = std::string(label) + ":";
        // Values start in one column: "kind:" has 5 characters and "print queue:" 12, and both are
        // filled up to 14. A label too long for that still gets one space before its value.
        padded.resize(std::max<std::size_t>(padded.size() + 1, 14), ' ');
        text += "  " + padded + value + "\n";
    };
    line("kind", std::string(qtl::devices::KindText(node.kind)));
    line("stable path", node.stablePath.empty() ? "none" : node.stablePath);
    // A plain serial line has no USB identity to show; the device id below is narrower still and
    // belongs to USB printer nodes alone.
    if (node.kind != NodeKind::Serial) {
        line("USB", UsbText(node));
    }
    if (node.kind == NodeKind::UsbPrinter) {
        line("device id", node.deviceId.empty() ? "cannot be read" : node.deviceId);
    }
    line("access", AccessText(port));
    line("in use", HolderText(port));
    std::string printers;
    for (const std::string& name : port.printers) {
        // The opening quote comes with the separator and the closing one after the name, which
        // gives "A", "B" for two printers.
        printers += (printers.empty() ? "\"" : ", \"") + name + "\"";
    }
    if (printers.empty()) {
        // The suggested command names the stable path where there is one and falls back to the
        // node's own path.
        const std::string& path = node.stablePath.empty() ? node.path : node.stablePath;
        printers =
            "none of the table; add it with: carrow printers add \"Talvik NAME\" --device " + path;
    }
    line("printer", printers);
    line("print queue", QueuesText(queues));
    return text;
}

}  // namespace

int RunPorts(const CommandLine& line) {
    CommandReport report(line);
    // The ports are listed once, and both the JSON and the text are made from this list, so the
    // two cannot disagree.
    const std::vector<qtlops::MachinePort> ports = qtlops::ListMachinePorts();
    std::vector<JsonObject> entries;
    for (const qtlops::MachinePort& port : ports) {
        entries.push_back(PortJson(port.facts, port.queues));
    }
    // Set before the test for an empty list, so the JSON has a "ports" array in that case too.
    report.json().Array("ports", entries);
    if (ports.empty()) {
        report.Hint(
            "No serial line, USB-serial adapter or USB printer node was found on this machine.\n"
            "Plug the printer in and switch it on, then run carrow ports again.\n");
        return report.Succeed();
    }
    std::string text = "Ports of this machine (printers of the QTL family first):\n";
    for (const qtlops::MachinePort& port : ports) {
        text += "\n" + PortText(port.facts, port.queues);
    }
    report.Result(text);
    return report.Succeed();
}

}  // namespace carrow_cli
