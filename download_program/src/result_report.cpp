#include "result_report.h"

#include <array>

#include "carrow_api.h"
#include "prt_api.h"
#include "qtl/devices/node_access.h"
#include "qtl/error_text.h"
#include "qtl/format.h"

namespace qtlloader {

namespace {

// Bit 29 marks the codes of the device handler and the download library;
// every other code is a system error code.
constexpr DWORD kOwnCodeBit = 0x20000000u;

struct KnownCode {
    DWORD code;
    const char* name;
    const char* meaning;  // null: the system's error text
    const char* nextStep;
};

constexpr char kCheckPrinter[] =
    "check that the printer is switched on, connected and not set to work offline, and that "
    "the printer chosen is the right one, then try again";

constexpr char kNoAnswer[] =
    "the printer did not answer in time: check that it is switched on, connected and not set "
    "to work offline, then try again";

constexpr std::array<KnownCode, 19> kKnownCodes{{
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

std::string CodeText(DWORD code) {
    if (code == 0 || (code & kOwnCodeBit) != 0) {
        return qtl::Format("0x%x", code);
    }
    return qtl::Format("0x%x (%u)", code, code);
}

}  // namespace

ResultExplanation ExplainResult(DWORD code) {
    ResultExplanation text;
    text.code = CodeText(code);
    for (const KnownCode& known : kKnownCodes) {
        if (known.code == code) {
            text.name = known.name;
            text.meaning = known.meaning != nullptr ? known.meaning : qtl::SystemErrorText(code);
            text.nextStep = known.nextStep;
            return text;
        }
    }
    text.meaning = (code & kOwnCodeBit) != 0 ? std::string() : qtl::SystemErrorText(code);
    if (text.meaning.empty()) {
        text.meaning = "a result without a known meaning";
    }
    text.nextStep = kCheckPrinter;
    return text;
}

std::string LogHint(const std::string& logFolder) {
    return "Carrow.log in " + logFolder + " has the details.";
}

std::string ResultReport(DWORD code, const std::string& deviceNode, const std::string& logFolder) {
    const ResultExplanation text = ExplainResult(code);
    std::string report = "Result " + text.code;
    if (!text.name.empty()) {
        report += " " + text.name;
    }
    report += ": " + text.meaning;
    if (report.back() != '.') {
        report += '.';
    }
    report += "\nWhat to do: " + text.nextStep + ".";
    if (code == ERROR_ACCESS_DENIED && !deviceNode.empty()) {
        report += "\n" + qtl::devices::AccessDeniedAdvice(deviceNode);
    }
    if (!logFolder.empty()) {
        report += "\n" + LogHint(logFolder);
    }
    return report;
}

}  // namespace qtlloader
