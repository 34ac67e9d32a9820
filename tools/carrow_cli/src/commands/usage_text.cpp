// The usage texts of carrow and of each command.
#include <algorithm>

#include "batch_usage.h"
#include "carrow_module_types.h"
#include "command_line.h"
#include "command_table.h"
#include "dialogue_timings.h"

namespace carrow_cli {

namespace {

constexpr char kCommon[] = R"(
Options of every command:
  --json        print one JSON object with the outcome on standard output
  --quiet, -q   print the result and errors only (no progress, status or hints)
  --help, -h    print this text (carrow help COMMAND [SUBCOMMAND] too)
  --version     print the version of carrow

Exit status: 0 success, 1 the operation failed, 2 usage error, 130 ended by
a second Ctrl-C, 143 ended by SIGTERM, 129 ended by SIGHUP (a closed
terminal).
)";

constexpr char kPrinterOption[] = R"(
The printer: --printer NAME names one of the printer table (letter case does
not matter); without it, the default printer when its name begins with
"Talvik", else the only printer whose name does. --device PATH instead runs
the operation on the printer at that node without adding it to the table: a
temporary entry in a private copy of the table, served by a port monitor of
its own that ends with carrow.

--record FILE has the port monitor record the operation's session with the
printer into FILE (created new, readable by you alone, in umockdev's script
format): every byte sent and read with its timing, the line speed and the
port's closing and opening. It holds the printer's name, identifiers, serial
number and settings values: send it only to whom may see them.
The virtual printer qtl-printer-sim plays the printer's side of it again.
)";

constexpr char kOperationNotesStart[] = R"(
Results (identifiers, outcomes, the JSON object) go to standard output;
progress, status lines and hints go to standard error. While the operation
runs, a progress bar (on a terminal) or one line per status change
(otherwise) shows the download library's status text, its
progress and the elapsed time. The operation cannot be cancelled safely: the
first Ctrl-C only says so, a second one ends carrow at once and may leave the
printer in its load mode (switch it off and on then). After a successful
version query carrow waits )";
// The settle waits (from the library's timings) go between the two parts.
constexpr char kOperationNotesRest[] = R"(, as the
dialog program does, while the printer leaves its load mode: when carrow
ends, the printer is ready for the next command.

Print queues: when a queue of the print server (CUPS) prints on the
printer's node, carrow pauses it ("QTL service operation") for the
operation and resumes it afterwards; its jobs wait, new jobs are taken and
wait too. A job that is printing is waited for (up to 5 minutes; --no-wait
refuses instead). A queue paused before stays paused. When carrow is killed
while it holds a queue, its next run resumes the queue. Without the right
to pause the queue, carrow stops: --ignore-cups goes on without holding it.
carrow ports and carrow printers show the queue of each node.

The download library writes its log Carrow.log into the current folder
(emptied at every run): run carrow in a folder you may write. Each operation
is recorded in the history (carrow help history), its Carrow.log kept beside
it. The libraries' debugger output goes to carrow-debug.log in the state
folder ($XDG_STATE_HOME/qtl; the one before is kept as carrow-debug.log.1
once it reaches 1 MiB) unless QTL_DEBUG_OUTPUT names another file.
)";

constexpr char kGeneralTitle[] = "carrow: the command-line tool for the QTL7300 printers.\n";

constexpr char kHistory[] = R"(
List the operations run on this station (version queries, downloads, settings
reads and writes, from carrow and from QTLLoader), newest first: when, on
which printer, by whom, the file with its size, the identifiers the printer
reported, the verdict and the result. With --printer only those of that
printer (letter case does not matter); with --mine only your own. With --json
one JSON object whose "operations" member holds the records.

The station's history is the SQLite file history.sqlite in /var/lib/qtl
(QTL_HISTORY_DIR names another folder), shared by the members of group qtl;
where it cannot be written, the records go into your own store in the state
folder $XDG_STATE_HOME/qtl (default ~/.local/state/qtl). The download
library's log of each run is kept as logs/<time>-<operation>.log beside the
store (the newest 100); the store keeps the newest 200000 records. The
records of an old history.jsonl in the state folder join the store once. The
record holds the printer, its port and device, the operation, the file with
its size and SHA-256, the identifiers before and after where known, the
verdict, the result code, the start and end times, the user and the host. A
history that cannot be written gives a warning; the operation itself is not
affected.
)";

constexpr char kEnvironment[] = R"(
Environment: QTL_REGISTRY the printer table (default /etc/qtl/registry.reg),
QTL_TIME_SCALE multiplies every wait (1, the default, for a real printer),
QTL_DEBUG_OUTPUT the file of the libraries' debugger output.
)";

constexpr char kPrinters[] = R"(
List the printers of the family (names beginning with "Talvik", letter case
counting) with their port and device; '*' marks the default printer. 'add'
adds a printer to the printer table, or replaces the one of that name (names
compare without regard to letter case; a name has at most 200 bytes, one
line and no backslash); --device is the device node that the
port monitor opens (/dev/ttyUSB0, /dev/usb/lp0, ...; a /dev/serial/by-id/...
path stays the same when the printer is plugged in again: carrow ports shows
it), --port the port name the printer is known by (USB001 for USB, COM1: for
a serial line; without it the next free one of the node's kind: USB00n for a
USB printer-class node, COMn: for the others), and --default makes it the
default printer. --line LINE sets the serial line of the port: speed,
parity (n, e or o), data bits, stop bits, and x for XON/XOFF or p for RTS/CTS
flow control, such as 19200,e,7,1 (9600,n,8,1 when not set); the port monitor
sets the line up so whenever it opens the node. --detect instead of --device
takes the only printer of the QTL family that carrow ports finds, and lists
them when there are several.
carrow warns when you may not open the node, naming the group to join.
'remove' takes it out of the table.

The table is the registry file named by QTL_REGISTRY (default
/etc/qtl/registry.reg); you need the right to write it.
)";

// The words of `text` in lines of at most `width` characters.
std::string Wrapped(const std::string& text, std::size_t width = 78) {
    std::string wrapped;
    std::size_t lineLength = 0;
    for (std::size_t start = text.find_first_not_of(' '); start != std::string::npos;) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::size_t length = end - start;
        if (lineLength > 0 && lineLength + 1 + length > width) {
            wrapped += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            wrapped += ' ';
            ++lineLength;
        }
        wrapped.append(text, start, length);
        lineLength += length;
        start = text.find_first_not_of(' ', end);
    }
    return wrapped;
}

// The types' lists come from the module-type table.
std::string VersionText() {
    return "\n" +
           Wrapped(
               "Read the identifiers of all modules loaded in the printer and print one per "
               "module type (" +
               carrow::ModuleTypeList(carrow::ModuleTypeField::Extension,
                                      carrow::ModuleTypeRows::All, " ", " ") +
               "). The printer is switched into") +
           R"(
its load mode and out of it again: about 20 seconds on a serial line, 25
with a USB printer, the wait for the printer included.
)";
}

std::string DownloadTypesText() {
    std::string types;
    for (const carrow::ModuleType& row : carrow::kModuleTypes) {
        if (row.Loadable()) {
            types += (types.empty() ? "" : ", ") + std::string(row.extension) + " " +
                     std::string(row.helpName);
        }
    }
    return "\n" +
           Wrapped("Send FILE into the printer. Its type comes from its extension (" + types +
                   "; any letter case) unless --type " +
                   carrow::ModuleTypeList(carrow::ModuleTypeField::Key,
                                          carrow::ModuleTypeRows::Loadable, "|", "|") +
                   " gives it.") +
           "\n";
}

constexpr char kDownload[] =
    R"(
Before the printer is touched, an empty file and a file whose name does not
end with the type's extension are refused (exit status 2); --force sends them
anyway. When the file carries a module identifier ("$MOD$ ... NAME.MOD"), it
is shown.

Its signature is checked and shown ("signature" and "signer" in --json):
FILE.sig or FILE.asc beside it, or a signed SHA256SUMS in its folder, checked
against the site's trusted keys (/etc/qtl/trusted-keys). Where the site's
policy (/etc/qtl/policy.toml) requires a good signature, nothing else is sent,
whatever --force says; elsewhere an unsigned file is sent, and a file whose
signature is bad is refused unless --force is given (exit status 1).

After the download the identifiers that the printer reports are printed, with
one verdict (also "verdict" in --json):
  verified     the printer reports exactly the identifier the file carries
  mismatch     it reports another one (exit status 1)
  changed      the file carries none, and the printer's identifier of the type
               differs from the one before (--compare) or is there
  unchanged    the file carries none, and the identifier is the one before
               (--compare): nothing shows that the printer took the file
  unconfirmed  the printer reported no identifiers (of the type) at all
unchanged and unconfirmed end with exit status 1 unless --allow-unconfirmed:
check that the printer is on and online and run carrow version.

--compare  read the printer's identifiers before the download too, and say
           whether the identifier of the downloaded module type changed. This
           costs one more version query (20 to 25 seconds), so it is not done
           by default.
--force    send an empty or mistyped file all the same, or one whose signature
           is bad where the policy requires none.
--allow-unconfirmed  exit status 0 for a download that the printer does not
           confirm (unconfirmed, unchanged).
--dry-run  check the file as above, show its type, size, module identifier
           ("file_identifier" in --json) and signature, and end: the printer is
           not touched and nothing goes into the history. Compared with the
           identifiers of carrow version, it tells whether the printer
           already holds the file.

A failed download can leave the printer in its load mode: switch it off and
on before the next try.
)";

constexpr char kSettingsRead[] =
    R"(
Read every parameter that the reference file lists from the printer and write
the settings file OUT.ini. The reference file is FILE.ref, else the first file
ending in .ref (any letter case, first by name) in the folder of OUT.ini. The
identifiers for the settings file's header are read first with a version
query. A parameter that does not answer is asked for a second time; when some
still have no value, the file is written with those values empty, they are
named, and the exit status is 1.
)";

constexpr char kSettingsWrite[] =
    R"(
Send the value of every parameter that the reference file lists from the
settings file IN.ini into the printer. The reference file is FILE.ref, else
the first file ending in .ref (any letter case, first by name) in the folder
of IN.ini. A parameter without value, with a value that is not a whole
decimal number or out of range, or with a code that is no hexadecimal number
is not sent: such parameters are named and the exit status is 1.

--verify  read the settings back afterwards and name each parameter whose
          value differs from the file (exit status 1 then).
)";

constexpr char kSettingsDiff[] =
    R"(
Read the printer's settings and print what a write of IN.ini would change:
each parameter whose value in IN.ini differs from the printer's, and the
parameters a write would not send. No value is sent to the printer.

Exit status, as diff gives it: 0 when a write would change nothing, 1 when
a parameter differs or would not be sent, 2 when the comparison could not
be made (no printer, no reference file, a value that could not be read).
)";

constexpr char kPorts[] = R"(
List the nodes a printer can be reached through: serial lines with a UART
(ttyS*), USB-serial adapters (ttyUSB*, ttyACM*) and USB printer-class nodes
(usb/lp*), printers of the QTL family first (by the IEEE 1284 device id, or
by the USB ids of the "USB Device Ids" value of the monitor key). For each:
its stable /dev/serial/by-id path where udev made one (use that one: it
stays the same when the printer is plugged in again), its kind, USB ids and
strings, the device id of a printer-class node, its group and mode, whether
you may open it (and which group to join when not), whether another program
holds it, and which printer of the table uses it.
)";

std::string OperationNotes() {
    return kOperationNotesStart + std::to_string(carrow::kAfterVersionQuerySettleMs / 1000) +
           " seconds, after a download " + std::to_string(carrow::kAfterDownloadSettleMs / 1000) +
           " seconds" + kOperationNotesRest;
}

// "Usage: carrow version [--printer NAME | --device PATH] ...", from the
// command table.
std::string UsageLine(Command command) {
    const CommandEntry* entry = FindCommandEntry(command);
    return entry == nullptr ? "" : "Usage: " + WrappedSynopsis(*entry, 7, 16) + "\n";
}

// The synopsis of every command of a group ("printers"), one a line.
std::string GroupUsage(std::string_view first) {
    std::string text = "Usage:\n";
    for (const CommandEntry& entry : CommandTable()) {
        if (first.empty() || entry.first == first) {
            text += "  " + WrappedSynopsis(entry, 2, 18) + "\n";
        }
    }
    return text;
}

std::string GeneralUsage() {
    std::string text = std::string(kGeneralTitle) + "\n" + GroupUsage("");
    text += "  carrow help COMMAND [SUBCOMMAND]\n  carrow --version\n\n";
    constexpr std::size_t kSummaryColumn = 13;
    for (const CommandGroup& group : CommandGroups()) {
        std::string head = "  " + std::string(group.first);
        head.append(kSummaryColumn - head.size(), ' ');
        std::string summary(group.summary);
        for (std::size_t at = summary.find('\n'); at != std::string::npos;
             at = summary.find('\n', at + 1)) {
            summary.insert(at + 1, std::string(kSummaryColumn, ' '));
        }
        text += head + summary + "\n";
    }
    return text;
}

}  // namespace

std::string UsageText(Command command) {
    switch (command) {
        case Command::None:
            return GeneralUsage() + kPrinterOption + OperationNotes() + kEnvironment + kCommon;
        case Command::PrintersList:
        case Command::PrintersAdd:
        case Command::PrintersRemove:
            return GroupUsage("printers") + kPrinters + kCommon;
        case Command::Version:
            return UsageLine(command) + VersionText() + kPrinterOption + OperationNotes() + kCommon;
        case Command::Download:
            return UsageLine(command) + DownloadTypesText() + kDownload + kPrinterOption +
                   OperationNotes() + kCommon;
        case Command::SettingsRead:
            return UsageLine(command) + kSettingsRead + kPrinterOption + OperationNotes() + kCommon;
        case Command::Ports:
            return UsageLine(command) + kPorts + kCommon;
        case Command::SettingsWrite:
            return UsageLine(command) + kSettingsWrite + kPrinterOption + OperationNotes() +
                   kCommon;
        case Command::History:
            return UsageLine(command) + kHistory + kCommon;
        case Command::Batch:
            return UsageLine(command) + kBatchUsage + kCommon;
        case Command::SettingsDiff:
            return UsageLine(command) + kSettingsDiff + kPrinterOption + OperationNotes() + kCommon;
    }
    return GeneralUsage();
}

std::string UsageText(const CommandLine& line) {
    if (line.helpGroup &&
        (line.command == Command::SettingsRead || line.command == Command::SettingsWrite)) {
        return UsageLine(Command::SettingsRead) + kSettingsRead + "\n" +
               UsageLine(Command::SettingsWrite) + kSettingsWrite + "\n" +
               UsageLine(Command::SettingsDiff) + kSettingsDiff + kPrinterOption +
               OperationNotes() + kCommon;
    }
    return UsageText(line.command);
}

}  // namespace carrow_cli
