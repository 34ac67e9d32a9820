// The one table of carrow's commands and options. The parser takes the
// commands, their operands and which options each accepts from it; the bash
// completion and the manual page's synopsis are written from it at build
// time (packaging/documents), and a test holds the usage texts and the rest
// of the manual page to it. A new command is one entry here, its own file
// with its runner (commands.h) and its text in docs/carrow-help.txt.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace carrow_cli {

// What the shell completes after an option or for an operand.
enum class Completion {
    None,
    PrinterName,    // a name of the printer table
    DeviceNode,     // a device node a printer can be on
    DownloadType,   // mod frm fnt tbf pga msr
    PortName,       // USB001 COM1: ...
    DownloadFile,   // a file of a download type
    ReferenceFile,  // *.ref
    SettingsFile,   // *.ini
    PlanFile,       // *.toml
};

struct OptionEntry {
    std::string_view name;   // "--printer"
    std::string_view value;  // "NAME"; empty for an option that takes no value
    Completion completion = Completion::None;
    // Where the parser puts it: a switch, a text, a text that may be absent;
    // none of them for an option whose value is checked first (--type, --line).
    bool CommandLine::*flag = nullptr;
    std::string CommandLine::*text = nullptr;
    std::optional<std::string> CommandLine::*optionalText = nullptr;
};

using CommandRunner = int (*)(const CommandLine& line);

struct CommandEntry {
    Command command;
    CommandRunner run;
    std::string_view first;
    std::string_view second;   // empty: a one-word command
    std::string_view operand;  // empty: takes no operand
    Completion operandCompletion = Completion::None;
    std::vector<std::string_view> options;
    // The synopsis lines after the command and operand; alternatives on lines
    // of their own ("--device PATH" / "--detect").
    std::vector<std::string_view> synopsis;
};

// The options of particular commands.
std::span<const OptionEntry> CommandOptions();
// The options of every command (--json, --quiet, --help, --version), with
// their short forms.
struct CommonOption {
    std::string_view name;
    std::string_view shortName;  // empty: none
};
std::span<const CommonOption> CommonOptions();

const std::vector<CommandEntry>& CommandTable();

// A command word with its one-line summary for the general usage; in the
// order the usage lists them.
struct CommandGroup {
    std::string_view first;
    std::string_view summary;  // lines after the first indented as the first
};
std::span<const CommandGroup> CommandGroups();

// The synopsis of one command on one line: "carrow version [--printer NAME |
// --device PATH] ...".
std::string SynopsisLine(const CommandEntry& entry);
// The synopsis of a command as the usage texts show it: cut into lines of at
// most 79 columns between bracketed groups, later lines indented by `indent`.
std::string WrappedSynopsis(const CommandEntry& entry, std::size_t firstColumn, std::size_t indent);

const CommandEntry* FindCommandEntry(Command command);
const OptionEntry* FindOptionEntry(std::string_view name);

}  // namespace carrow_cli
