// The command line of carrow: a command (two words for printers and
// settings), its operands and options, and the options of every command
// (--json, --quiet, --help), which may stand anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carrow_api.h"

namespace carrow_cli {

enum class Command {
    None,  // no command given: the general usage
    PrintersList,
    PrintersAdd,
    PrintersRemove,
    Version,
    Download,
    SettingsRead,
    SettingsWrite,
    SettingsDiff,
    Ports,
    History,
    Batch,
};

struct CommandLine {
    Command command = Command::None;
    bool help = false;
    // --help (or help) named a group without its subcommand ("help
    // settings"): the usage of the whole group.
    bool helpGroup = false;
    bool showVersion = false;  // --version
    bool json = false;
    bool quiet = false;
    // The operand: the printer's name (printers add, printers remove), the
    // file to download, the settings file to create or to send.
    std::string operand;
    std::optional<std::string> printer;    // --printer
    std::optional<DLFileType> type;        // --type
    std::optional<std::string> reference;  // --ref
    bool compare = false;                  // --compare
    std::string port;                      // --port
    std::string device;                    // --device (a one-off printer for operations)
    bool detect = false;                   // --detect
    bool makeDefault = false;              // --default
    bool force = false;                    // --force (download an empty or mistyped file)
    bool allowUnconfirmed = false;         // --allow-unconfirmed
    bool dryRun = false;                   // --dry-run (download: check the file only)
    bool verify = false;                   // --verify (settings write)
    std::string lineSettings;              // --line (checked)
    bool noWait = false;                   // --no-wait (a print job runs: refuse)
    bool ignoreCups = false;               // --ignore-cups (leave the print queues alone)
    std::string record;                    // --record FILE (the port monitor records the session)
    bool mine = false;                     // --mine (history: one's own records only)
};

struct ParsedCommandLine {
    CommandLine line;
    // Not empty for a usage error: what is wrong with the command line.
    std::string error;
};

// `args` without the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// "carrow download" and so on.
std::string CommandName(Command command);

// The usage text of a command, or the general one for Command::None.
std::string UsageText(Command command);
// The usage text that `line` asks for (a whole group for "help settings").
std::string UsageText(const CommandLine& line);

}  // namespace carrow_cli
