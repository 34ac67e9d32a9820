// carrow beside the print server: the print queues that print on a printer's
// node, shown by ports and printers, and held while an operation runs so that
// no print job writes into the printer meanwhile.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "command_report.h"
#include "json_writer.h"
#include "qtl/cups_hold.h"
#include "qtl/cups_queues.h"
#include "qtl/devices/device_node.h"

namespace carrow_cli {

// What names the node of the printer table's `device` value in a queue's
// device URI (the node's links and USB strings from udev when it is there).
qtl::cups::NodeIdentity NodeIdentityOf(const std::string& device);
qtl::cups::NodeIdentity NodeIdentityOf(const qtl::devices::DeviceNode& node);

// [{"name": ..., "device_uri": ..., "state": "idle", "accepting": true}, ...]
std::vector<qtl::json::JsonObject> QueuesJson(const std::vector<qtl::cups::Queue>& queues);
// "\"office\" (idle), \"label\" (paused: QTL service operation)"; "none" for none.
std::string QueuesText(const std::vector<qtl::cups::Queue>& queues);

// Resumes the queues that an earlier carrow left paused (killed, crashed)
// and says so on standard error.
void FinishLeftQueueHolds(const CommandLine& line);

// The hold of the queues on the command's printer, for the command's life.
class CupsQueueHold {
  public:
    // Holds the queues on the printer's node unless --ignore-cups; a failure
    // when the command must not go on.
    Status Begin(const CommandLine& line, CommandReport& report, const std::u16string& printer);
    // Resumes the queues now (also done at the end of its life).
    void Release();
    ~CupsQueueHold();

  private:
    qtl::cups::QueueHold hold_;
    bool active_ = false;
};

// Resumes the queues of the hold that runs, for an end of carrow that skips
// the destructors (the second Ctrl-C).
void ReleaseRunningQueueHold();

}  // namespace carrow_cli
