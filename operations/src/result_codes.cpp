#include "result_codes.h"

#include <array>

#include "carrow_api.h"
#include "prt_api.h"
#include "qtl/atomic_file.h"
#include "qtl/device_errors.h"
#include "qtl/format.h"

namespace qtlloader {

namespace {

static_assert(LDR_MAX_FILE_SIZE == 16777215, "the largest size named in the texts below");

// One front end's wording of a code; a null next step: that front end does
// not explain the code by name.
struct Wording {
    const char* meaning;  // null: the system's error text
    const char* nextStep;
};

struct KnownCode {
    DWORD code;
    const char* name;
    Wording dialog;
    Wording command;
};

constexpr Wording kUnnamed{nullptr, nullptr};

constexpr char kDialogCheckPrinter[] =
    "check that the printer is switched on, connected and not set to work offline, and that "
    "the printer chosen is the right one, then try again";

constexpr char kCommandCheckPrinter[] =
    "check that the printer is switched on, connected to the port and device of the printer "
    "table (carrow printers) and not set to work offline, then run the command again";

constexpr char kDialogNoAnswer[] =
    "the printer did not answer in time: check that it is switched on, connected and not set "
    "to work offline, then try again";

constexpr char kCommandNoAnswer[] =
    "the printer did not answer in time: check that it is switched on, connected to the port "
    "and device of the printer table (carrow printers) and not set to work offline, then run "
    "the command again";

constexpr char kDeviceAccess[] =
    "check that you may use the printer's device node (the dialout group for serial lines, lp "
    "for USB printer nodes) and write the files involved";

constexpr char kNodeMissing[] =
    "the printer's device node is not there: check that the printer is switched on and "
    "plugged in and that its Device path in the printer table (carrow printers) is right";

constexpr char kBadDevice[] =
    "set the printer's device to its serial line or printer node (carrow printers add NAME "
    "--device PATH; carrow ports lists them)";

constexpr char kLoadModeMeaning[] =
    "the printer did not acknowledge the switch into or out of its load mode";

constexpr char kSettingsIncompleteMeaning[] =
    "the settings transfer left parameters out (not read, or not sent)";

constexpr char kBrokenMeaning[] = "communication with the printer broken (printer offline?)";

constexpr char kRewrite[] =
    "switch the printer off and on, check its cable, then download the file again";

constexpr char kCheckFile[] = "check that the file exists and that you may read it";

constexpr char kInvalidTypeMeaning[] = "the file type is refused by the download library";

constexpr std::array<KnownCode, 30> kKnownCodes{{
    {PRT_NO_ERROR, "PRT_NO_ERROR", kUnnamed, {"success", ""}},
    {PRT_NOT_OPENED,
     "PRT_NOT_OPENED",
     {"the printer was not opened", kDialogCheckPrinter},
     {"the printer was not opened", kCommandCheckPrinter}},
    {PRT_NOT_CLAIMED,
     "PRT_NOT_CLAIMED",
     {"the printer was not claimed", kDialogCheckPrinter},
     {"the printer was not claimed", kCommandCheckPrinter}},
    {PRT_COMMUNICATION_BROKEN,
     "PRT_COMMUNICATION_BROKEN",
     {kBrokenMeaning,
      "check that the printer is switched on and online and that its cable is plugged in, then "
      "try again"},
     {kBrokenMeaning,
      "check that the printer is switched on and online and that its cable is plugged in, then "
      "run the command again"}},
    {LDR_OPEN_FILE_FAILED,
     "LDR_OPEN_FILE_FAILED",
     {"the file cannot be opened", kCheckFile},
     {"the file to download cannot be opened", kCheckFile}},
    {LDR_INVALID_TYPE,
     "LDR_INVALID_TYPE",
     {kInvalidTypeMeaning, "choose one of the types of the \"File Type\" list"},
     {kInvalidTypeMeaning, "give one of the types mod, frm, fnt, tbf, pga or msr with --type"}},
    {LDR_WRITE_FAILED,
     "LDR_WRITE_FAILED",
     {"writing file data to the printer failed", kRewrite},
     {"writing a page of file data to the printer failed", kRewrite}},
    {LDR_LOAD_MODE_FAILED,
     "LDR_LOAD_MODE_FAILED",
     {kLoadModeMeaning, "switch the printer off and on, then try again"},
     {kLoadModeMeaning, "switch the printer off and on, then run the command again"}},
    {LDR_FILE_TOO_LARGE,
     "LDR_FILE_TOO_LARGE",
     {"the file is larger than the printer's load command can announce",
      "the largest file the printer takes is 16777215 bytes (16 MiB less one byte): check that "
      "the file is the right one for this type"},
     {"the file is larger than a download can announce to the printer: at most 16777215 bytes "
      "(16 MiB less one byte)",
      "check that it is the right file for the printer; nothing was sent"}},
    {LDR_SETTINGS_INCOMPLETE,
     "LDR_SETTINGS_INCOMPLETE",
     {kSettingsIncompleteMeaning,
      "see the parameters named above (Carrow.log names them too), correct the settings file "
      "or check the printer, then try again"},
     {kSettingsIncompleteMeaning,
      "see the parameters named above (Carrow.log has them too), correct the files or check the "
      "printer, then run the command again"}},
    {ERROR_DISK_FULL,
     "ERROR_DISK_FULL",
     kUnnamed,
     {nullptr,
      "make room on the disk that holds the file (or choose a file on another disk), then run "
      "the command again; an existing file of that name was left as it was"}},
    {ERROR_CANNOT_MAKE,
     "ERROR_CANNOT_MAKE",
     kUnnamed,
     {nullptr,
      "check that the file's folder exists and that you may write there, then run the command "
      "again; an existing file of that name was left as it was"}},
    {ERROR_SHARING_VIOLATION,
     "ERROR_SHARING_VIOLATION",
     {nullptr, kPortInUseStep},
     {nullptr, kPortInUseStep}},
    {ERROR_OUT_OF_PAPER,
     "ERROR_OUT_OF_PAPER",
     {nullptr, "load paper into the printer, then try again"},
     {nullptr, "load paper into the printer, then run the command again"}},
    {ERROR_DEVICE_NOT_AVAILABLE,
     "ERROR_DEVICE_NOT_AVAILABLE",
     {nullptr, "put the printer online (check its display and cover), then try again"},
     {nullptr, "put the printer online (check its display and cover), then run the command again"}},
    {ERROR_IO_DEVICE,
     "ERROR_IO_DEVICE",
     {nullptr,
      "look at the printer's display, clear the error (cover, paper path), then try again"},
     {nullptr,
      "look at the printer's display, clear the error (cover, paper path), then run the command "
      "again"}},
    {ERROR_BAD_DEVICE, "ERROR_BAD_DEVICE", {nullptr, kBadDevice}, {nullptr, kBadDevice}},
    {RPC_S_SERVER_TOO_BUSY,
     "RPC_S_SERVER_TOO_BUSY",
     {nullptr,
      "the port monitor qtl-monitor has too many connections: close other programs that use "
      "the printers (or end a program that keeps opening connections), then try again"},
     {nullptr,
      "the port monitor qtl-monitor has too many connections: close other programs that use "
      "the printers (or end a program that keeps opening connections), then run the command "
      "again"}},
    {ERROR_FILE_NOT_FOUND,
     "ERROR_FILE_NOT_FOUND",
     {nullptr,
      "check the printer's entry in the printer table (carrow printers) and the files chosen"},
     {nullptr, "check the printer table (carrow printers) and the paths you gave"}},
    {ERROR_ACCESS_DENIED,
     "ERROR_ACCESS_DENIED",
     {nullptr, kDeviceAccess},
     {nullptr, kDeviceAccess}},
    {ERROR_OUTOFMEMORY,
     "ERROR_OUTOFMEMORY",
     {nullptr, "close other programs, then try again"},
     {nullptr, "close other programs and run the command again"}},
    {ERROR_NOT_READY, "ERROR_NOT_READY", {nullptr, kNodeMissing}, {nullptr, kNodeMissing}},
    {ERROR_BUSY,
     "ERROR_BUSY",
     {nullptr, "another program uses the printer: wait until it has finished, then try again"},
     {nullptr,
      "another program uses the printer: wait until it has finished, then run the command "
      "again"}},
    {WAIT_TIMEOUT, "WAIT_TIMEOUT", {nullptr, kDialogNoAnswer}, {nullptr, kCommandNoAnswer}},
    {ERROR_NO_MORE_ITEMS,
     "ERROR_NO_MORE_ITEMS",
     {nullptr, kDialogNoAnswer},
     {nullptr, kCommandNoAnswer}},
    {ERROR_TIMEOUT, "ERROR_TIMEOUT", {nullptr, kDialogNoAnswer}, {nullptr, kCommandNoAnswer}},
    {RPC_S_SERVER_UNAVAILABLE,
     "RPC_S_SERVER_UNAVAILABLE",
     {nullptr,
      "the port monitor qtl-monitor does not run and could not be started: start it, then try "
      "again"},
     {nullptr,
      "the port monitor qtl-monitor does not run and could not be started: start it, or set "
      "QTL_MONITOR to its path, then run the command again"}},
    {RPC_S_CALL_FAILED,
     "RPC_S_CALL_FAILED",
     {nullptr,
      "the connection to the port monitor qtl-monitor broke off: check that it still runs (its "
      "messages are in the system log), then try again"},
     {nullptr,
      "the connection to the port monitor qtl-monitor broke off: check that it still runs (its "
      "messages are in the system log), then run the command again"}},
    {ERROR_INVALID_PRINTER_NAME,
     "ERROR_INVALID_PRINTER_NAME",
     {nullptr, "choose a printer of the list (the printer table: carrow printers)"},
     {nullptr, "use a printer of the printer table (carrow printers)"}},
    {ERROR_DEVICE_NOT_CONNECTED,
     "ERROR_DEVICE_NOT_CONNECTED",
     {nullptr, "check that the printer is switched on and plugged in, then try again"},
     {nullptr, "check that the printer is switched on and plugged in, then run the command again"}},
}};

}  // namespace

const char kPortInUseStep[] =
    "the printer's port is in use by another program: close it and try again";

std::optional<KnownResult> FindKnownResult(DWORD code, ResultAudience audience) {
    for (const KnownCode& known : kKnownCodes) {
        if (known.code != code) {
            continue;
        }
        const Wording& wording = audience == ResultAudience::Dialog ? known.dialog : known.command;
        if (wording.nextStep == nullptr) {
            return std::nullopt;
        }
        return KnownResult{known.name, wording.meaning, wording.nextStep};
    }
    return std::nullopt;
}

const char* CheckPrinterStep(ResultAudience audience) {
    return audience == ResultAudience::Dialog ? kDialogCheckPrinter : kCommandCheckPrinter;
}

std::string CodeText(DWORD code) {
    if (code == 0 || (code & kOwnCodeBit) != 0) {
        return qtl::Format("0x%x", code);
    }
    return qtl::Format("0x%x (%u)", code, code);
}

}  // namespace qtlloader
