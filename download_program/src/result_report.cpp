/*
 * Builds message-box text from a numeric result code. ExplainResult looks the code up in a
 * constant table and falls back to the system's error text and general advice. ResultReport joins
 * that answer into lines and, for a port in use or a timed-out claim, tries to name the program in
 * the way instead of giving the table's advice. One bit of the code tells the two code families
 * apart and decides whether the system is asked about a code without a row. Nothing is kept
 * between calls.
 */
#include "result_report.h"

#include <array>

#include "carrow_api.h"
#include "prt_api.h"
#include "qtl/device_errors.h"
#include "qtl/devices/node_access.h"
#include "qtl/error_text.h"
#include "qtl/format.h"
#include "qtl/lm_claim_holder.h"
#include "qtl/port_lock.h"

namespace qtlloader {

namespace {

// The next step for LDR_FILE_TOO_LARGE spells this limit out by hand (16 * 1048576 - 1 =
// 16777215), so a changed constant stops the build until that text is changed with it.
static_assert(LDR_MAX_FILE_SIZE == 16777215, "the largest size named in the texts below");

// Bit 29 marks the codes of the device handler and the download library;
// every other code is a system error code.
constexpr DWORD kOwnCodeBit = 0x20000000u;

// One row of the table below. ExplainResult assigns name and nextStep straight to std::string, so
// neither may be null; only meaning is tested for null first.
struct KnownCode {
    DWORD code;
    const char* name;
    const char* meaning;  // null: the system's error text
    // Starts in lower case and has no closing full stop, because ResultReport puts "What to do: "
    // before it and "." after it.
    const char* nextStep;
};

// Serves the rows that name it and is also the advice for every code without a row.
constexpr char kCheckPrinter[] =
    "check that the printer is switched on, connected and not set to work offline, and that "
    "the printer chosen is the right one, then try again";

constexpr char kNoAnswer[] =
    "the printer did not answer in time: check that it is switched on, connected and not set "
    "to work offline, then try again";

// Shown by ResultReport only when the holder of the port cannot be named; otherwise
// PortInUseSentence takes its place.
constexpr char kPortInUse[] =
    "the printer's port is in use by another program: close it and try again";

// The size must equal the number of rows. With a larger size the spare rows would be zero-filled:
// their code 0 would match a result of 0, and their null name would then be assigned to a
// std::string. With two rows for one code, the search would use the first.
constexpr std::array<KnownCode, 27> kKnownCodes{{
    {PRT_NOT_OPENED, "PRT_NOT_OPENED", "the printer was not opened", kCheckPrinter},
    {PRT_NOT_CLAIMED, "PRT_NOT_CLAIMED", "the printer was not claimed", kCheckPrinter},
    {PRT_COMMUNICATION_BROKEN, "PRT_COMMUNICATION_BROKEN",
     "communication with the printer broken (printer offline?)",
     "check that the printer is switched on and online and that its cable is plugged in, then "
     "try again"},
    {LDR_OPEN_FILE_FAILED, "LDR_OPEN_FILE_FAILED", "the file cannot be opened",
     "check that the file exists and that you may read it"},
    {LDR_INVALID_TYPE, "LDR_INVALID_TYPE", "the file type is refused by the download library",
     "choose one of the types of the \"File Type\" list"},
    {LDR_WRITE_FAILED, "LDR_WRITE_FAILED", "writing file data to the printer failed",
     "switch the printer off and on, check its cable, then download the file again"},
    {LDR_LOAD_MODE_FAILED, "LDR_LOAD_MODE_FAILED",
     "the printer did not acknowledge the switch into or out of its load mode",
     "switch the printer off and on, then try again"},
    {LDR_FILE_TOO_LARGE, "LDR_FILE_TOO_LARGE",
     "the file is larger than the printer's load command can announce",
     "the largest file the printer takes is 16777215 bytes (16 MiB less one byte): check that "
     "the file is the right one for this type"},
    {LDR_SETTINGS_INCOMPLETE, "LDR_SETTINGS_INCOMPLETE",
     "the settings transfer left parameters out (not read, or not sent)",
     "see the parameters named above (Carrow.log names them too), correct the settings file "
     "or check the printer, then try again"},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", nullptr, kPortInUse},
    {ERROR_OUT_OF_PAPER, "ERROR_OUT_OF_PAPER", nullptr,
     "load paper into the printer, then try again"},
    {ERROR_DEVICE_NOT_AVAILABLE, "ERROR_DEVICE_NOT_AVAILABLE", nullptr,
     "put the printer online (check its display and cover), then try again"},
    {ERROR_IO_DEVICE, "ERROR_IO_DEVICE", nullptr,
     "look at the printer's display, clear the error (cover, paper path), then try again"},
    {ERROR_BAD_DEVICE, "ERROR_BAD_DEVICE", nullptr,
     "set the printer's device to its serial line or printer node (carrow printers add NAME "
     "--device PATH; carrow ports lists them)"},
    {RPC_S_SERVER_TOO_BUSY, "RPC_S_SERVER_TOO_BUSY", nullptr,
     "the port monitor qtl-monitor has too many connections: close other programs that use "
     "the printers (or end a program that keeps opening connections), then try again"},
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", nullptr,
     "check the printer's entry in the printer table (carrow printers) and the files chosen"},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", nullptr,
     "check that you may use the printer's device node (the dialout group for serial lines, lp "
     "for USB printer nodes) and write the files involved"},
    {ERROR_OUTOFMEMORY, "ERROR_OUTOFMEMORY", nullptr, "close other programs, then try again"},
    {ERROR_NOT_READY, "ERROR_NOT_READY", nullptr,
     "the printer's device node is not there: check that the printer is switched on and "
     "plugged in and that its Device path in the printer table (carrow printers) is right"},
    {ERROR_BUSY, "ERROR_BUSY", nullptr,
     "another program uses the printer: wait until it has finished, then try again"},
    {WAIT_TIMEOUT, "WAIT_TIMEOUT", nullptr, kNoAnswer},
    {ERROR_NO_MORE_ITEMS, "ERROR_NO_MORE_ITEMS", nullptr, kNoAnswer},
    {ERROR_TIMEOUT, "ERROR_TIMEOUT", nullptr, kNoAnswer},
    {RPC_S_SERVER_UNAVAILABLE, "RPC_S_SERVER_UNAVAILABLE", nullptr,
     "the port monitor qtl-monitor does not run and could not be started: start it, then try "
     "again"},
    {RPC_S_CALL_FAILED, "RPC_S_CALL_FAILED", nullptr,
     "the connection to the port monitor qtl-monitor broke off: check that it still runs (its "
     "messages are in the system log), then try again"},
    {ERROR_INVALID_PRINTER_NAME, "ERROR_INVALID_PRINTER_NAME", nullptr,
     "choose a printer of the list (the printer table: carrow printers)"},
    {ERROR_DEVICE_NOT_CONNECTED, "ERROR_DEVICE_NOT_CONNECTED", nullptr,
     "check that the printer is switched on and plugged in, then try again"},
}};

// Gives codes with the marker bit in hexadecimal alone, as 0x20000104, and system codes in both
// bases, since those are often looked up in decimal: 5 becomes "0x5 (5)". Zero stays "0x0", as the
// decimal form would add nothing.
std::string CodeText(DWORD code) {
    if (code == 0 || (code & kOwnCodeBit) != 0) {
        return qtl::Format("0x%x", code);
    }
    return qtl::Format("0x%x (%u)", code, code);
}

}  // namespace

// Fills code, meaning and nextStep for whatever value comes in; name stays empty when the table
// has no row, and ResultReport then leaves it out.
ResultExplanation ExplainResult(DWORD code) {
    ResultExplanation text;
    text.code = CodeText(code);
    for (const KnownCode& known : kKnownCodes) {
        if (known.code == code) {
            text.name = known.name;
            // The system's text is fetched at the time of the call, and only for the row that
            // matched.
            text.meaning = known.meaning != nullptr ? known.meaning : qtl::SystemErrorText(code);
            text.nextStep = known.nextStep;
            return text;
        }
    }
    // The system is not asked about a code that carries the marker bit, since its number belongs
    // to the other family; such a code goes straight to the fallback wording below.
    text.meaning = (code & kOwnCodeBit) != 0 ? std::string() : qtl::SystemErrorText(code);
    if (text.meaning.empty()) {
        text.meaning = "a result without a known meaning";
    }
    text.nextStep = kCheckPrinter;
    return text;
}

std::string PortInUseSentence(const qtl::portlock::Holder& holder) {
    return "The printer's port is in use by " + qtl::portlock::DescribeHolder(holder) +
           ": close it and try again.";
}

std::string LogHint(const std::string& logFolder) {
    return "Carrow.log in " + logFolder + " has the details.";
}

std::string ClaimHeldSentence(const qtl::lm::ClaimHolder& holder) {
    return "The printer is in use by " + qtl::lm::DescribeClaimHolder(holder) +
           ": wait until it has finished, or close it, then try again.";
}

std::string ResultReport(DWORD code, const std::string& deviceNode, const std::string& logFolder,
                         const std::u16string& printer) {
    const ResultExplanation text = ExplainResult(code);
    std::string report = "Result " + text.code;
    if (!text.name.empty()) {
        report += " " + text.name;
    }
    report += ": " + text.meaning;
    // Table meanings have no full stop, but a system text may bring its own, and this test avoids
    // a second one. The report already begins with "Result ", so back() has a character to read.
    if (report.back() != '.') {
        report += '.';
    }
    // Without a device node there is nothing to search for a holder; the code then fails the
    // WAIT_TIMEOUT test as well and ends at the table's advice.
    if (code == ERROR_SHARING_VIOLATION && !deviceNode.empty()) {
        // The program that holds the node, where it can be seen.
        if (const auto holder = qtl::portlock::FindHolder(deviceNode)) {
            // The sentence carries its own instruction to close the program, so the "What to do"
            // line is left out.
            report += "\n" + PortInUseSentence(*holder);
        } else {
            report += "\nWhat to do: " + text.nextStep + ".";
        }
    } else if (const auto claim = code == WAIT_TIMEOUT && !printer.empty()
                                      ? qtl::lm::AskClaimHolder(printer)
                                      : std::nullopt) {
        // The time-out of a claim that another program holds: the monitor
        // knows which one.
        report += "\n" + ClaimHeldSentence(*claim);
    } else {
        // Also reached by a WAIT_TIMEOUT when no printer was given or no claim holder was found,
        // so the reader still gets a next step.
        report += "\nWhat to do: " + text.nextStep + ".";
    }
    // Comes in addition to the "What to do" line, which for this code speaks of access in general,
    // while this advice is for the one node.
    if (code == ERROR_ACCESS_DENIED && !deviceNode.empty()) {
        report += "\n" + qtl::devices::AccessDeniedAdvice(deviceNode);
    }
    if (!logFolder.empty()) {
        report += "\n" + LogHint(logFolder);
    }
    return report;
}

}  // namespace qtlloader
