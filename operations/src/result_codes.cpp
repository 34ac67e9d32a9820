/*
 * Maps result codes to their symbolic names and to advice worded for one of two audiences, the
 * dialog and the command line. It all rests on one constant table: FindCode looks the code up,
 * FindKnownResult picks the wording for the audience, and KnownResultName gives the name whoever
 * is asking. A code outside the table, or one withheld from the audience, yields no wording;
 * CheckPrinterStep supplies general advice for such cases. One text is not constant but built on
 * first use from the module-type table.
 */
#include "result_codes.h"

#include <array>

#include "carrow_api.h"
#include "carrow_module_types.h"
#include "prt_api.h"
#include "qtl/atomic_file.h"
#include "qtl/device_errors.h"
#include "qtl/format.h"

namespace qtlloader {

namespace {

// The texts spell the limit out in digits and in words, 16 * 1048576 - 1 = 16777215, and cannot
// follow the constant by themselves. If it changes, the build stops here until the texts of
// LDR_FILE_TOO_LARGE are changed as well.
static_assert(LDR_MAX_FILE_SIZE == 16777215, "the largest size named in the texts below");

// What one audience is told of a code; a null next step: that audience is
// not told the code by name.
struct Wording {
    // Passed on as null by FindKnownResult, so whoever uses the result must test it before making
    // a string of it, as ExplainResult does when it asks for the system's text.
    const char* meaning;  // null: the system's error text
    // Null here withholds the whole entry, even if a meaning is given. ERROR_DISK_FULL, for
    // example, has a step for the command line only, so a dialog that asks for it gets no entry
    // and falls back to the general wording.
    const char* nextStep;
};

// A code with its name, the dialog's wording ("try again") and carrow's (its
// command line, options and commands).
struct KnownCode {
    DWORD code;
    const char* name;
    // The two wordings are independent: either may be withheld, and their meanings may differ as
    // well as their steps, as with LDR_WRITE_FAILED.
    Wording dialog;
    Wording commandLine;
};

// Like the other steps, it starts in lower case and has no full stop at its end, because
// ResultReport sets it after "What to do: " and adds the full stop itself.
constexpr char kCheckPrinter[] =
    "check that the printer is switched on, connected and not set to work offline, and that "
    "the printer chosen is the right one, then try again";
// Besides its rows in the table, this is the step CheckPrinterStep gives the command line for
// codes that have no wording.
constexpr char kCommandLineCheckPrinter[] =
    "check that the printer is switched on, connected to the port and device of the printer "
    "table (carrow printers) and not set to work offline, then run the command again";

// Shared by the three codes for a wait that ran out: WAIT_TIMEOUT, ERROR_NO_MORE_ITEMS and
// ERROR_TIMEOUT. For WAIT_TIMEOUT, the report gives the program that holds the claim instead, if
// one can be found.
constexpr char kNoAnswer[] =
    "the printer did not answer in time: check that it is switched on, connected and not set "
    "to work offline, then try again";
constexpr char kCommandLineNoAnswer[] =
    "the printer did not answer in time: check that it is switched on, connected to the port "
    "and device of the printer table (carrow printers) and not set to work offline, then run "
    "the command again";

// Serves both audiences, since it does not say how to repeat the operation; the same holds for the
// two steps that follow.
constexpr char kDeviceAccess[] =
    "check that you may use the printer's device node (the dialout group for serial lines, lp "
    "for USB printer nodes) and write the files involved";

// The step for ERROR_NOT_READY. It can only speak of the node in general; where the path is known
// and proves to be missing, MissingNodeSentence names it.
constexpr char kNodeMissing[] =
    "the printer's device node is not there: check that the printer is switched on and "
    "plugged in and that its Device path in the printer table (carrow printers) is right";

constexpr char kBadDevice[] =
    "set the printer's device to its serial line or printer node (carrow printers add NAME "
    "--device PATH; carrow ports lists them)";

// Its next step names the download types of the module-type table.
constexpr char kInvalidTypeOnCommandLine[] = "";

// FindCode takes the first row with a matching code, so a second row for the same code would have
// no effect. The size has to be kept equal to the number of rows: one row too many does not
// compile, but one too few leaves a zero-filled row with code 0 and null texts at the end. Rows
// whose meaning is null take the system's error text. A new row needs a decision for each
// audience: a step of its own, or null to withhold the code from it.
constexpr std::array<KnownCode, 31> kKnownCodes{{
    {PRT_NO_ERROR, "PRT_NO_ERROR", {nullptr, nullptr}, {"success", ""}},
    {PRT_NOT_OPENED,
     "PRT_NOT_OPENED",
     {"the printer was not opened", kCheckPrinter},
     {"the printer was not opened", kCommandLineCheckPrinter}},
    {PRT_NOT_CLAIMED,
     "PRT_NOT_CLAIMED",
     {"the printer was not claimed", kCheckPrinter},
     {"the printer was not claimed", kCommandLineCheckPrinter}},
    {PRT_COMMUNICATION_BROKEN,
     "PRT_COMMUNICATION_BROKEN",
     {"communication with the printer broken (printer offline?)",
      "check that the printer is switched on and online and that its cable is plugged in, then "
      "try again"},
     {"communication with the printer broken (printer offline?)",
      "check that the printer is switched on and online and that its cable is plugged in, then "
      "run the command again"}},
    {LDR_OPEN_FILE_FAILED,
     "LDR_OPEN_FILE_FAILED",
     {"the file cannot be opened", "check that the file exists and that you may read it"},
     {"the file to download cannot be opened",
      "check that the file exists and that you may read it"}},
    {LDR_INVALID_TYPE,
     "LDR_INVALID_TYPE",
     {"the file type is refused by the download library",
      "choose one of the types of the \"File Type\" list"},
     {"the file type is refused by the download library", kInvalidTypeOnCommandLine}},
    {LDR_WRITE_FAILED,
     "LDR_WRITE_FAILED",
     {"writing file data to the printer failed",
      "switch the printer off and on, check its cable, then download the file again"},
     {"writing a page of file data to the printer failed",
      "switch the printer off and on, check its cable, then download the file again"}},
    {LDR_LOAD_MODE_FAILED,
     "LDR_LOAD_MODE_FAILED",
     {"the printer did not acknowledge the switch into or out of its load mode",
      "switch the printer off and on, then try again"},
     {"the printer did not acknowledge the switch into or out of its load mode",
      "switch the printer off and on, then run the command again"}},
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
     {"the settings transfer left parameters out (not read, or not sent)",
      "see the parameters named above (Carrow.log names them too), correct the settings file "
      "or check the printer, then try again"},
     {"the settings transfer left parameters out (not read, or not sent)",
      "see the parameters named above (Carrow.log has them too), correct the files or check the "
      "printer, then run the command again"}},
    {ERROR_DISK_FULL,
     "ERROR_DISK_FULL",
     {nullptr, nullptr},
     {nullptr,
      "make room on the disk that holds the file (or choose a file on another disk), then run "
      "the command again; an existing file of that name was left as it was"}},
    {ERROR_CANNOT_MAKE,
     "ERROR_CANNOT_MAKE",
     {nullptr, nullptr},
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
    {ERROR_TOO_MANY_OPEN_FILES,
     "ERROR_TOO_MANY_OPEN_FILES",
     {nullptr,
      "the program or the port monitor qtl-monitor has run out of file descriptors: raise the "
      "limit of open files (ulimit -n 1024 in the shell that starts them, LimitNOFILE= for the "
      "monitor's service), start them again, then try again"},
     {nullptr,
      "carrow or the port monitor qtl-monitor has run out of file descriptors: raise the limit "
      "of open files (ulimit -n 1024 in the shell that starts them, LimitNOFILE= for the "
      "monitor's service), start the monitor again if it runs, then run the command again"}},
    {ERROR_NOT_READY, "ERROR_NOT_READY", {nullptr, kNodeMissing}, {nullptr, kNodeMissing}},
    {ERROR_BUSY,
     "ERROR_BUSY",
     {nullptr, "another program uses the printer: wait until it has finished, then try again"},
     {nullptr,
      "another program uses the printer: wait until it has finished, then run the command "
      "again"}},
    {WAIT_TIMEOUT, "WAIT_TIMEOUT", {nullptr, kNoAnswer}, {nullptr, kCommandLineNoAnswer}},
    {ERROR_NO_MORE_ITEMS,
     "ERROR_NO_MORE_ITEMS",
     {nullptr, kNoAnswer},
     {nullptr, kCommandLineNoAnswer}},
    {ERROR_TIMEOUT, "ERROR_TIMEOUT", {nullptr, kNoAnswer}, {nullptr, kCommandLineNoAnswer}},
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

// The pointer leads into the constant table, so it stays valid and must not be freed; null means
// that the code has no row.
const KnownCode* FindCode(DWORD code) {
    for (const KnownCode& known : kKnownCodes) {
        if (known.code == code) {
            return &known;
        }
    }
    return nullptr;
}

// "give one of the types mod, frm, fnt, tbf, pga or msr with --type"
const char* InvalidTypeStep() {
    // Static, so that the text is built once and the pointer returned stays valid after the call.
    // A local string would leave the caller with a dangling pointer. The list comes from the
    // module-type table, so a new loadable type appears here without a change to this text.
    static const std::string step =
        "give one of the types " +
        carrow::ModuleTypeList(carrow::ModuleTypeField::Key, carrow::ModuleTypeRows::Loadable, ", ",
                               " or ") +
        " with --type";
    return step.c_str();
}

}  // namespace

// The table above already takes this array's address, and result_report.cpp uses it too, so it
// needs its declaration in the header: without one, a const array at namespace scope would be
// visible in this file only.
const char kPortInUseStep[] =
    "the printer's port is in use by another program: close it and try again";

// Gives the name even where the wording is withheld: PRT_NO_ERROR has a name here, although
// FindKnownResult returns nothing for it to the dialog. Null stands for a code without a row.
const char* KnownResultName(DWORD code) {
    const KnownCode* known = FindCode(code);
    return known != nullptr ? known->name : nullptr;
}

// No result has two causes that the caller cannot tell apart: the code has no row, or its row is
// withheld from this audience. A result always has a next step, but its meaning may be null.
std::optional<KnownResult> FindKnownResult(DWORD code, Audience audience) {
    const KnownCode* known = FindCode(code);
    if (known == nullptr) {
        return std::nullopt;
    }
    const Wording& wording = audience == Audience::Dialog ? known->dialog : known->commandLine;
    if (wording.nextStep == nullptr) {
        return std::nullopt;
    }
    // The comparison is of addresses, not of characters: kInvalidTypeOnCommandLine is a mark that
    // stands in the table for a text which can only be put together at run time. The row must
    // therefore name that very array; an equal literal would be passed on as it is.
    const char* nextStep =
        wording.nextStep == kInvalidTypeOnCommandLine ? InvalidTypeStep() : wording.nextStep;
    return KnownResult{known->name, wording.meaning, nextStep};
}

// ExplainResult falls back on this step when FindKnownResult has nothing for the audience.
const char* CheckPrinterStep(Audience audience) {
    return audience == Audience::Dialog ? kCheckPrinter : kCommandLineCheckPrinter;
}

// Codes with kOwnCodeBit set, and zero, are given in hexadecimal only. Others get the decimal
// number too, the form in which system error codes are usually listed: 32 becomes "0x20 (32)".
std::string CodeText(DWORD code) {
    if (code == 0 || (code & kOwnCodeBit) != 0) {
        return qtl::Format("0x%x", code);
    }
    return qtl::Format("0x%x (%u)", code, code);
}

}  // namespace qtlloader
