// What a result code of the download library means and what the technician
// can do about it, worded for the dialog's message boxes: the code, its
// meaning and the next step, and for a device node the user may not open, the
// node, its group and the command that gives access.
#pragma once

#include <string>

#include "qtl/win_types.h"

namespace qtlloader {

struct ResultExplanation {
    std::string code;      // "0x20000104", or "0x5 (5)" for a system error code
    std::string name;      // "LDR_LOAD_MODE_FAILED"; empty when unknown
    std::string meaning;   // what went wrong
    std::string nextStep;  // what to do next
};

ResultExplanation ExplainResult(DWORD code);

// The lines shown under a message box's short wording:
//   Result 0x20000104 LDR_LOAD_MODE_FAILED: the printer did not ...
//   What to do: switch the printer off and on, then try again.
// followed, for an access-denied result and a known `deviceNode`, by the
// node's access advice, and by where the library's log lies when
// `logFolder` is given.
std::string ResultReport(DWORD code, const std::string& deviceNode, const std::string& logFolder);

// "Carrow.log in /home/tech has the details."
std::string LogHint(const std::string& logFolder);

}  // namespace qtlloader
