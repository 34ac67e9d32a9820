// What a result code of the download library means and what the technician
// can do about it, worded for each audience: the dialog's message boxes and
// carrow's messages and JSON. The code, its meaning and the next step, and
// for a device node the user may not open, the node, its group and the
// command that gives access.
#pragma once

#include <optional>
#include <string>

#include "qtl/lm_claim_holder.h"
#include "qtl/port_lock.h"
#include "qtl/win_types.h"
#include "result_codes.h"

namespace qtlloader {

struct ResultExplanation {
    std::string code;      // "0x20000104", or "0x5 (5)" for a system error code
    std::string hex;       // "0x20000104", "0x5"
    std::string name;      // "LDR_LOAD_MODE_FAILED"; empty when unknown
    std::string meaning;   // what went wrong
    std::string nextStep;  // what to do next; empty for success on the command line
};

// For carrow, a port monitor that is not reached has a next step that says
// whether a start was tried: not when the printer table switches the start
// on demand off; a code without a known meaning points at Carrow.log.
ResultExplanation ExplainResult(DWORD code, Audience audience = Audience::Dialog);

// Whether the monitor's key in the printer table has AutoStart = 0.
bool MonitorAutoStartDisabled();

// carrow's sentence of a result, which its messages continue:
// "result 0x20000104 LDR_LOAD_MODE_FAILED: the printer did not acknowledge ..."
std::string ResultSentence(DWORD code);

// carrow's next step when the printer's port is in use (32), naming the
// holder when it is known: "the printer's port is in use by minicom (pid
// 4242): close it and try again".
std::string PortInUseStep(const std::optional<qtl::portlock::Holder>& holder);

// carrow's next step when a claim timed out while another client of the port
// monitor held it: "the printer is in use by carrow (pid 4242): wait until it
// has finished, or close it, then run the command again".
std::string ClaimHeldStep(const qtl::lm::ClaimHolder& holder);

// What carrow tells of a library call's result: the wording, and what was
// found out about the printer's port, its claim and the port monitor.
struct CommandLineResult {
    ResultExplanation text;
    std::string sentence;       // ResultSentence, or the monitor's end
    std::string portHolder;     // the program that holds the port (32), when known
    std::string claimHolder;    // the program that holds the claim (258), when known
    bool monitorEnded = false;  // the line broke because the port monitor went away
    std::string missingNode;    // MissingNodeSentence
    std::string accessAdvice;   // how to get access to the node (5)
};

// `deviceNode` and `printer` may be empty when they are not known.
CommandLineResult ExplainCommandLineResult(DWORD code, const std::string& deviceNode,
                                           const std::u16string& printer);

// The lines shown under a message box's short wording:
//   Result 0x20000104 LDR_LOAD_MODE_FAILED: the printer did not ...
//   What to do: switch the printer off and on, then try again.
// followed, for an access-denied result and a known `deviceNode`, by the
// node's access advice; for a port in use (32) the next step names the
// program that holds the node where it can be found; and by where the library's log lies when
// `logFolder` is given.
// For a time-out (258) and a known `printer`, the port monitor is asked who
// holds the claim of the printer's port; the next step names that program.
std::string ResultReport(DWORD code, const std::string& deviceNode, const std::string& logFolder,
                         const std::u16string& printer = {});

// For a port that is not ready (21) whose `deviceNode` is not there:
//   The printer's device node /dev/ttyUSB0 is not there: plug the printer
//   in and switch it on, or correct its Device path in the printer table
//   (carrow printers), then try again.
// Empty otherwise.
std::string MissingNodeSentence(DWORD code, const std::string& deviceNode);

// "The printer is in use by carrow (pid 4242): wait until it has finished, or
// close it, then try again."
std::string ClaimHeldSentence(const qtl::lm::ClaimHolder& holder);

// "The printer's port is in use by minicom (pid 4242): close it and try again."
std::string PortInUseSentence(const qtl::portlock::Holder& holder);

// "Carrow.log in /home/tech has the details."
std::string LogHint(const std::string& logFolder);

}  // namespace qtlloader
