// The node and port of a printer that carrow printers add (or a one-off
// --device) writes, as the operation layer chooses them from --device,
// --detect and --port, and their JSON members.
#pragma once

#include <string>

#include "command_line.h"
#include "command_status.h"
#include "json_writer.h"
#include "printer_entry.h"

namespace carrow_cli {

using AddDevice = qtlops::PrinterNode;

// The choice on this machine for the printer `printerName` (its own port
// does not count as used); no printer of the family found, or several, ends
// the command.
Expected<AddDevice> ChooseAddDevice(const CommandLine& line, const std::u16string& printerName);

// The JSON members of the choice: "port", "device", "port_derived",
// "node_kind" and "may_open" (null when unknown).
void AddDeviceJson(qtl::json::JsonObject& json, const AddDevice& chosen);

}  // namespace carrow_cli
