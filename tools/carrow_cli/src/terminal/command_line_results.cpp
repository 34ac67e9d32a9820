/*
 * Turns PRT_, LDR_ and system result codes into a meaning and a next step phrased for this command
 * line. FindCommandLineResult searches one constant table from the top and joins the matching row
 * with the operation layer's name for the code. CommandLineCheckPrinterStep hands out the general
 * printer advice for codes that have no row. The table never changes at run time, so the functions
 * need no set-up and no order of calls.
 */
#include "command_line_results.h"

#include <array>

#include "carrow_api.h"
#include "prt_api.h"
#include "qtl/atomic_file.h"
#include "qtl/device_errors.h"

namespace carrow_cli {

namespace {

struct Wording {
    DWORD code;
    const char* meaning;  // null: the system's error text
    // Set in every row, because DescribeResult tests the name and the meaning for null but takes
    // this text as it is. Where nothing is left to do, as for PRT_NO_ERROR, it is an empty string.
    const char* nextStep;
};

// Shared by the rows for a printer not opened or not claimed and, through
// CommandLineCheckPrinterStep, by codes without a row. It ends without a full stop because
// DescribeResult appends "; Carrow.log ..." to it.
constexpr char kCheckPrinter[] =
    "check that the printer is switched on, connected to the port and device of the printer "
    "table (carrow printers) and not set to work offline, then run the command again";

// Serves the three codes WAIT_TIMEOUT, ERROR_NO_MORE_ITEMS and ERROR_TIMEOUT. Their meaning is the
// system's general text, so this step itself says that the printer did not answer.
constexpr char kNoAnswer[] =
    "the printer did not answer in time: check that it is switched on, connected to the port "
    "and device of the printer table (carrow printers) and not set to work offline, then run "
    "the command again";

// ERROR_ACCESS_DENIED does not tell whether the device node or a file was refused, so the step
// names both.
constexpr char kDeviceAccess[] =
    "check that you may use the printer's device node (the dialout group for serial lines, lp "
    "for USB printer nodes) and write the files involved";

// Goes with ERROR_NOT_READY; the cause is spelled out here because that row leaves its meaning to
// the system's text.
constexpr char kNodeMissing[] =
    "the printer's device node is not there: check that the printer is switched on and "
    "plugged in and that its Device path in the printer table (carrow printers) is right";

constexpr char kBadDevice[] =
    "set the printer's device to its serial line or printer node (carrow printers add NAME "
    "--device PATH; carrow ports lists them)";

// The PRT_ and LDR_ rows bring their own meaning; the system codes have null there and get the
// system's text in DescribeResult. The size must follow the rows: one row too many does not
// compile, while one too few leaves a zeroed row with null texts at the end. Order matters only if
// a code is entered twice, as the first row wins.
constexpr std::array<Wording, 31> kWordings{{
    {PRT_NO_ERROR, "success", ""},
    {PRT_NOT_OPENED, "the printer was not opened", kCheckPrinter},
    {PRT_NOT_CLAIMED, "the printer was not claimed", kCheckPrinter},
    {PRT_COMMUNICATION_BROKEN, "communication with the printer broken (printer offline?)",
     "check that the printer is switched on and online and that its cable is plugged in, then "
     "run the command again"},
    {LDR_OPEN_FILE_FAILED, "the file to download cannot be opened",
     "check that the file exists and that you may read it"},
    {LDR_INVALID_TYPE, "the file type is refused by the download library",
     "give one of the types mod, frm, fnt, tbf, pga or msr with --type"},
    {LDR_WRITE_FAILED, "writing a page of file data to the printer failed",
     "switch the printer off and on, check its cable, then download the file again"},
    {LDR_LOAD_MODE_FAILED,
     "the printer did not acknowledge the switch into or out of its load mode",
     "switch the printer off and on, then run the command again"},
    {LDR_FILE_TOO_LARGE,
     "the file is larger than a download can announce to the printer: at most 16777215 bytes "
     "(16 MiB less one byte)",
     "check that it is the right file for the printer; nothing was sent"},
    {LDR_SETTINGS_INCOMPLETE, "the settings transfer left parameters out (not read, or not sent)",
     "see the parameters named above (Carrow.log has them too), correct the files or check the "
     "printer, then run the command again"},
    {ERROR_DISK_FULL, nullptr,
     "make room on the disk that holds the file (or choose a file on another disk), then run "
     "the command again; an existing file of that name was left as it was"},
    {ERROR_CANNOT_MAKE, nullptr,
     "check that the file's folder exists and that you may write there, then run the command "
     "again; an existing file of that name was left as it was"},
    {ERROR_SHARING_VIOLATION, nullptr, qtlloader::kPortInUseStep},
    {ERROR_OUT_OF_PAPER, nullptr, "load paper into the printer, then run the command again"},
    {ERROR_DEVICE_NOT_AVAILABLE, nullptr,
     "put the printer online (check its display and cover), then run the command again"},
    {ERROR_IO_DEVICE, nullptr,
     "look at the printer's display, clear the error (cover, paper path), then run the command "
     "again"},
    {ERROR_BAD_DEVICE, nullptr, kBadDevice},
    {RPC_S_SERVER_TOO_BUSY, nullptr,
     "the port monitor qtl-monitor has too many connections: close other programs that use "
     "the printers (or end a program that keeps opening connections), then run the command "
     "again"},
    {ERROR_FILE_NOT_FOUND, nullptr,
     "check the printer table (carrow printers) and the paths you gave"},
    {ERROR_ACCESS_DENIED, nullptr, kDeviceAccess},
    {ERROR_OUTOFMEMORY, nullptr, "close other programs and run the command again"},
    {ERROR_TOO_MANY_OPEN_FILES, nullptr,
     "carrow or the port monitor qtl-monitor has run out of file descriptors: raise the limit "
     "of open files (ulimit -n 1024 in the shell that starts them, LimitNOFILE= for the "
     "monitor's service), start the monitor again if it runs, then run the command again"},
    {ERROR_NOT_READY, nullptr, kNodeMissing},
    {ERROR_BUSY, nullptr,
     "another program uses the printer: wait until it has finished, then run the command "
     "again"},
    {WAIT_TIMEOUT, nullptr, kNoAnswer},
    {ERROR_NO_MORE_ITEMS, nullptr, kNoAnswer},
    {ERROR_TIMEOUT, nullptr, kNoAnswer},
    {RPC_S_SERVER_UNAVAILABLE, nullptr,
     "the port monitor qtl-monitor does not run and could not be started: start it, or set "
     "QTL_MONITOR to its path, then run the command again"},
    {RPC_S_CALL_FAILED, nullptr,
     "the connection to the port monitor qtl-monitor broke off: check that it still runs (its "
     "messages are in the system log), then run the command again"},
    {ERROR_INVALID_PRINTER_NAME, nullptr, "use a printer of the printer table (carrow printers)"},
    {ERROR_DEVICE_NOT_CONNECTED, nullptr,
     "check that the printer is switched on and plugged in, then run the command again"},
}};

}  // namespace

// A linear search is enough for 31 rows. ERROR_BUSY, for example, returns its own next step with a
// null meaning, which the caller must replace before showing it.
std::optional<qtlloader::KnownResult> FindCommandLineResult(DWORD code) {
    for (const Wording& wording : kWordings) {
        if (wording.code == code) {
            return qtlloader::KnownResult{qtlloader::KnownResultName(code), wording.meaning,
                                          wording.nextStep};
        }
    }
    // No row is an ordinary outcome, not a failure: DescribeResult then builds its answer from the
    // system's text and the general printer step.
    return std::nullopt;
}

// Gives other source files the text of kCheckPrinter, which is private to this one. The pointer
// stays valid for the whole run and is never null.
const char* CommandLineCheckPrinterStep() {
    return kCheckPrinter;
}

}  // namespace carrow_cli
