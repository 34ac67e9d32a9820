// carrow beside the print server: the print queues that print on a printer's
// node, shown by ports and printers, and the words for their hold while an
// operation runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_report.h"
#include "json_writer.h"
#include "node_queue_hold.h"
#include "qtl/cups_queues.h"

namespace carrow_cli {

// [{"name": ..., "device_uri": ..., "state": "idle", "accepting": true}, ...]
std::vector<qtl::json::JsonObject> QueuesJson(const std::vector<qtl::cups::Queue>& queues);
// "\"office\" (idle), \"label\" (paused: QTL service operation)"; "none" for none.
std::string QueuesText(const std::vector<qtl::cups::Queue>& queues);

// Resumes the queues that an earlier run left paused (killed, crashed),
// through the operation layer, and says so on standard error.
void FinishLeftQueueHolds(const CommandLine& line);

// The hold of the queues on the command's printer, for the command's life;
// the layer's hold, worded for the terminal and the JSON object.
class CupsQueueHold {
  public:
    // Holds the queues on the printer's node unless --ignore-cups; a failure
    // when the command must not go on.
    Status Begin(const CommandLine& line, CommandReport& report, const std::u16string& printer);

  private:
    std::optional<qtlops::NodeQueueHold> hold_;
};

}  // namespace carrow_cli
