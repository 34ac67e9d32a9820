/*
 * Turns numeric result codes into text for the user: a symbolic name, a meaning and a next step.
 * DescribeResult looks the code up in a constant table and falls back to the system's error text,
 * then to fixed wording, so meaning and next step are filled in for unknown codes too.
 * ResultSentence builds a one-line message on top of it, while PortInUseStep and ClaimHeldStep
 * word the next step for cases where the program holding the printer may be known.
 */
#include "result_text.h"

#include <array>

#include "carrow_api.h"
#include "prt_api.h"
#include "qtl/atomic_file.h"
#include "qtl/device_errors.h"
#include "qtl/error_text.h"
#include "qtl/format.h"
#include "qtl/port_lock.h"
#include "qtl/registry.h"

namespace carrow_cli {

namespace {

// Bit 29 marks the codes of the device handler and the download library;
// every other code is a system error code.
constexpr DWORD kOwnCodeBit = 0x20000000u;

// DescribeResult tests meaning alone for null. It assigns name and nextStep as they are, so a row
// must give both a string, if need be an empty one.
struct KnownCode {
    DWORD code;
    const char* name;
    const char* meaning;  // null: the system's error text
    const char* nextStep;
};

// Used by table rows and also as the start of the advice for unknown codes, where another clause
// is appended after a semicolon. It therefore ends without a full stop.
constexpr char kCheckPrinter[] =
    "check that the printer is switched on, connected to the port and device of the printer "
    "table (carrow printers) and not set to work offline, then run the command again";

// Shared by the three timeout-like codes in the table, so that they give the same advice whichever
// layer reported the silence.
constexpr char kNoAnswer[] =
    "the printer did not answer in time: check that it is switched on, connected to the port "
    "and device of the printer table (carrow printers) and not set to work offline, then run "
    "the command again";

// Serves the sharing violation row and is also the fallback of PortInUseStep when the holder is
// not known.
constexpr char kPortInUse[] =
    "the printer's port is in use by another program: close it and try again";

// The lookup takes the first row with a matching code, so a second row for the same code would
// have no effect. The array size must follow the number of rows: too many rows do not compile, and
// too few leave zero-filled rows at the end whose name and nextStep are null.
constexpr std::array<KnownCode, 29> kKnownCodes{{
    {PRT_NO_ERROR, "PRT_NO_ERROR", "success", ""},
    {PRT_NOT_OPENED, "PRT_NOT_OPENED", "the printer was not opened", kCheckPrinter},
    {PRT_NOT_CLAIMED, "PRT_NOT_CLAIMED", "the printer was not claimed", kCheckPrinter},
    {PRT_COMMUNICATION_BROKEN, "PRT_COMMUNICATION_BROKEN",
     "communication with the printer broken (printer offline?)",
     "check that the printer is switched on and online and that its cable is plugged in, then "
     "run the command again"},
    {LDR_OPEN_FILE_FAILED, "LDR_OPEN_FILE_FAILED", "the file to download cannot be opened",
     "check that the file exists and that you may read it"},
    {LDR_INVALID_TYPE, "LDR_INVALID_TYPE", "the file type is refused by the download library",
     "give one of the types mod, frm, fnt, tbf, pga or msr with --type"},
    {LDR_WRITE_FAILED, "LDR_WRITE_FAILED", "writing a page of file data to the printer failed",
     "switch the printer off and on, check its cable, then download the file again"},
    {LDR_LOAD_MODE_FAILED, "LDR_LOAD_MODE_FAILED",
     "the printer did not acknowledge the switch into or out of its load mode",
     "switch the printer off and on, then run the command again"},
    {LDR_SETTINGS_INCOMPLETE, "LDR_SETTINGS_INCOMPLETE",
     "the settings transfer left parameters out (not read, or not sent)",
     "see the parameters named above (Carrow.log has them too), correct the files or check the "
     "printer, then run the command again"},
    {LDR_FILE_TOO_LARGE, "LDR_FILE_TOO_LARGE",
     "the file is larger than a download can announce to the printer: at most 16777215 bytes "
     "(16 MiB less one byte)",
     "check that it is the right file for the printer; nothing was sent"},
    {ERROR_DISK_FULL, "ERROR_DISK_FULL", nullptr,
     "make room on the disk that holds the file (or choose a file on another disk), then run "
     "the command again; an existing file of that name was left as it was"},
    {ERROR_CANNOT_MAKE, "ERROR_CANNOT_MAKE", nullptr,
     "check that the file's folder exists and that you may write there, then run the command "
     "again; an existing file of that name was left as it was"},
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", nullptr,
     "check the printer table (carrow printers) and the paths you gave"},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", nullptr,
     "check that you may use the printer's device node (the dialout group for serial lines, lp "
     "for USB printer nodes) and write the files involved"},
    {ERROR_OUTOFMEMORY, "ERROR_OUTOFMEMORY", nullptr,
     "close other programs and run the command again"},
    {ERROR_NOT_READY, "ERROR_NOT_READY", nullptr,
     "the printer's device node is not there: check that the printer is switched on and "
     "plugged in and that its Device path in the printer table (carrow printers) is right"},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", nullptr, kPortInUse},
    {ERROR_OUT_OF_PAPER, "ERROR_OUT_OF_PAPER", nullptr,
     "load paper into the printer, then run the command again"},
    {ERROR_DEVICE_NOT_AVAILABLE, "ERROR_DEVICE_NOT_AVAILABLE", nullptr,
     "put the printer online (check its display and cover), then run the command again"},
    {ERROR_IO_DEVICE, "ERROR_IO_DEVICE", nullptr,
     "look at the printer's display, clear the error (cover, paper path), then run the command "
     "again"},
    {ERROR_BAD_DEVICE, "ERROR_BAD_DEVICE", nullptr,
     "set the printer's device to its serial line or printer node (carrow printers add NAME "
     "--device PATH; carrow ports lists them)"},
    {ERROR_BUSY, "ERROR_BUSY", nullptr,
     "another program uses the printer: wait until it has finished, then run the command again"},
    {WAIT_TIMEOUT, "WAIT_TIMEOUT", nullptr, kNoAnswer},
    {ERROR_NO_MORE_ITEMS, "ERROR_NO_MORE_ITEMS", nullptr, kNoAnswer},
    {ERROR_TIMEOUT, "ERROR_TIMEOUT", nullptr, kNoAnswer},
    {RPC_S_SERVER_UNAVAILABLE, "RPC_S_SERVER_UNAVAILABLE", nullptr,
     "the port monitor qtl-monitor does not run and could not be started: start it, or set "
     "QTL_MONITOR to its path, then run the command again"},
    {RPC_S_CALL_FAILED, "RPC_S_CALL_FAILED", nullptr,
     "the connection to the port monitor qtl-monitor broke off: check that it still runs (its "
     "messages are in the system log), then run the command again"},
    {ERROR_INVALID_PRINTER_NAME, "ERROR_INVALID_PRINTER_NAME", nullptr,
     "use a printer of the printer table (carrow printers)"},
    {ERROR_DEVICE_NOT_CONNECTED, "ERROR_DEVICE_NOT_CONNECTED", nullptr,
     "check that the printer is switched on and plugged in, then run the command again"},
}};

// Takes the place of the table's advice for RPC_S_SERVER_UNAVAILABLE, which speaks of a failed
// start and would mislead a user whose setup forbids starting the monitor.
constexpr char kMonitorNotStarted[] =
    "the port monitor qtl-monitor does not run, and the printer table says not to start it "
    "on demand (AutoStart=0 in the monitor's key): start it yourself (qtl-monitor --daemon), "
    "or remove that value, then run the command again";

}  // namespace

// True when AutoStart is present and equals 0; a missing key or a missing value counts as enabled.
// The registry is loaded afresh on each call, and the key and value pointers refer to data of the
// local hive, so they must not outlive this function.
bool MonitorAutoStartDisabled() {
    const qtl::registry::Hive hive = qtl::registry::Load();
    const qtl::registry::Key* key = hive.FindKey(
        u"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal "
        u"Monitor");
    const qtl::registry::Value* value = key != nullptr ? key->FindValue(u"AutoStart") : nullptr;
    return value != nullptr && qtl::registry::AsDword(*value) == DWORD{0};
}

// System codes are shown in both bases because they are commonly looked up in decimal: 121 gives
// "0x79 (121)". A code with bit 29 set, such as 0x20000001, stays hexadecimal, and 0 gives "0x0".
std::string CodeText(DWORD code) {
    if (code == 0 || (code & kOwnCodeBit) != 0) {
        return qtl::Format("0x%x", code);
    }
    return qtl::Format("0x%x (%u)", code, code);
}

// The hex field is set before the search, so it is there for known and unknown codes alike. The
// registry is consulted for the one code whose advice depends on it, as the && stops before the
// call for the others.
ResultText DescribeResult(DWORD code) {
    ResultText text;
    text.hex = qtl::Format("0x%x", code);
    for (const KnownCode& known : kKnownCodes) {
        if (known.code == code) {
            text.name = known.name;
            text.meaning = known.meaning != nullptr ? known.meaning : qtl::SystemErrorText(code);
            text.nextStep = known.nextStep;
            // No start was tried when the printer table switches it off.
            if (code == RPC_S_SERVER_UNAVAILABLE && MonitorAutoStartDisabled()) {
                text.nextStep = kMonitorNotStarted;
            }
            return text;
        }
    }
    // Not in the table: name stays empty, which ResultSentence relies on to leave it out. An empty
    // system text is replaced so that the sentence does not end after its colon.
    text.meaning = qtl::SystemErrorText(code);
    if (text.meaning.empty()) {
        text.meaning = "a result code without a known meaning";
    }
    text.nextStep =
        std::string(kCheckPrinter) + "; Carrow.log in the current folder has the details";
    return text;
}

// Without a holder the general wording is used, so a caller can pass on the result of a holder
// lookup without testing it first.
std::string PortInUseStep(const std::optional<qtl::portlock::Holder>& holder) {
    if (!holder) {
        return kPortInUse;
    }
    return "the printer's port is in use by " + qtl::portlock::DescribeHolder(*holder) +
           ": close it and try again";
}

// Unlike a port in use, a claim held by another program may end by itself when its operation
// finishes, so waiting is offered before closing it.
std::string ClaimHeldStep(const qtl::lm::ClaimHolder& holder) {
    return "the printer is in use by " + qtl::lm::DescribeClaimHolder(holder) +
           ": wait until it has finished, or close it, then run the command again";
}

// For ERROR_BUSY, code 170, the result is "result 0xaa (170) ERROR_BUSY: " followed by the
// system's text. The next step is not part of the sentence; callers take it from DescribeResult.
std::string ResultSentence(DWORD code) {
    const ResultText text = DescribeResult(code);
    std::string sentence = "result " + CodeText(code);
    if (!text.name.empty()) {
        sentence += " " + text.name;
    }
    sentence += ": " + text.meaning;
    // The table's meanings have no full stop but a system text may bring its own, so one is added
    // just where it is missing.
    if (!sentence.ends_with('.')) {
        sentence += '.';
    }
    return sentence;
}

}  // namespace carrow_cli
