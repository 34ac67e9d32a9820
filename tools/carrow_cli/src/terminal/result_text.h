// What a result code of the download library means and what the technician
// can do about it, for the tool's messages and its JSON output.
#pragma once

#include <optional>
#include <string>

#include "qtl/lm_claim_holder.h"
#include "qtl/port_lock.h"

#include "qtl/win_types.h"
#include "result_codes.h"

namespace carrow_cli {

struct ResultText {
    std::string hex;       // "0x20000104"
    std::string name;      // "LDR_LOAD_MODE_FAILED"; empty when the code has no known name
    std::string meaning;   // "the printer did not acknowledge ..."
    std::string nextStep;  // what to do next; empty for success
};

// For a port monitor that is not reached, the next step says whether a start
// was tried: not when the printer table switches the start on demand off.
ResultText DescribeResult(DWORD code);
// Whether the monitor's key in the printer table has AutoStart = 0.
bool MonitorAutoStartDisabled();

// The code in hexadecimal ("0x20000104"), for system error codes followed by
// the decimal number they are known by ("0x15 (21)").
using qtlloader::CodeText;

// What to do when the printer's port is in use (ERROR_SHARING_VIOLATION),
// naming the holder when it is known: "the printer's port is in use by
// minicom (pid 4242): close it and try again".
std::string PortInUseStep(const std::optional<qtl::portlock::Holder>& holder);

// What to do when a claim timed out while another client of the port monitor
// held it: "the printer is in use by carrow (pid 4242): wait until it has
// finished, or close it, then run the command again".
std::string ClaimHeldStep(const qtl::lm::ClaimHolder& holder);

// "result 0x20000104 LDR_LOAD_MODE_FAILED: the printer did not acknowledge ..."
std::string ResultSentence(DWORD code);

}  // namespace carrow_cli
