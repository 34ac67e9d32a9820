// The one table of carrow's commands and options. The parser takes the
// commands, their operands and which options each accepts from it; the bash
// completion and the manual page's synopsis are written from it at build
// time (carrow_surface_docs), and a test holds the usage texts and the rest
// of the manual page to it. A new command is one entry here, its runner in
// main.cpp and its usage text.
#pragma once

#include <span>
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
};

struct CommandEntry {
    Command command;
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

const CommandEntry* FindCommandEntry(Command command);
const OptionEntry* FindOptionEntry(std::string_view name);

}  // namespace carrow_cli
