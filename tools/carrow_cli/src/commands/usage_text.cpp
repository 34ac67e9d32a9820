// The usage texts of carrow and of each command: the synopses from the
// command table, the words from the help texts (help_texts.h).
#include "command_line.h"
#include "command_table.h"
#include "help_texts.h"

namespace carrow_cli {

namespace {

constexpr char kGeneralTitle[] = "carrow: the command-line tool for the QTL7300 printers.\n";

// The notes of every command that works with the printer.
std::string PrinterNotes() {
    return HelpTextOf("printer") + HelpTextOf("operations");
}

// "Usage: carrow version [--printer NAME | --device PATH] ...", from the
// command table.
std::string UsageLine(Command command) {
    // The 7 is the length of "Usage: " in front of the synopsis, as the 2 in GroupUsage is that of
    // its indent, so number and prefix change together. A command without a table entry gets no
    // usage line at all.
    const CommandEntry* entry = FindCommandEntry(command);
    return entry == nullptr ? "" : "Usage: " + WrappedSynopsis(*entry, 7, 16) + "\n";
}

// The synopsis of every command of a group ("printers"), one a line.
std::string GroupUsage(std::string_view first) {
    std::string text = "Usage:\n";
    for (const CommandEntry& entry : CommandTable()) {
        // An empty `first` picks the whole table, which is how GeneralUsage lists the commands.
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
        // Pads the name so that the summaries line up: "  printers" has 10 characters and gets 3
        // spaces. A name may have at most 11 characters, since the subtraction is unsigned and
        // must not go below zero.
        head.append(kSummaryColumn - head.size(), ' ');
        std::string summary(group.summary);
        // Indents the further lines of a summary under its first one. The search goes on at the
        // first inserted space, so the same newline is not found twice.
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
    const std::string& common = HelpTextOf("common");
    switch (command) {
        case Command::None:
            return GeneralUsage() + PrinterNotes() + HelpTextOf("environment") + common;
        // Help on one of these shows the synopses of the whole group.
        case Command::PrintersList:
        case Command::PrintersAdd:
        case Command::PrintersRemove:
            return GroupUsage("printers") + HelpTextOf("printers") + common;
        case Command::Version:
            return UsageLine(command) + HelpTextOf("version") + PrinterNotes() + common;
        case Command::Download:
            return UsageLine(command) + HelpTextOf("download") + PrinterNotes() + common;
        case Command::SettingsRead:
            return UsageLine(command) + HelpTextOf("settings-read") + PrinterNotes() + common;
        case Command::Ports:
            return UsageLine(command) + HelpTextOf("ports") + common;
        case Command::SettingsWrite:
            return UsageLine(command) + HelpTextOf("settings-write") + PrinterNotes() + common;
        case Command::History:
            return UsageLine(command) + HelpTextOf("history") + common;
        case Command::Batch:
            return UsageLine(command) + HelpTextOf("batch") + common;
        case Command::SettingsDiff:
            return UsageLine(command) + HelpTextOf("settings-diff") + PrinterNotes() + common;
    }
    // Reached only by a value that has no case above. The switch has no default, so a compiler's
    // switch warning can point out a new command that still needs its text.
    return GeneralUsage();
}

// With helpGroup set, a settings read or write shows the read, write and diff texts together, with
// the printer and common notes once at the end. Other lines get the text of their own command.
std::string UsageText(const CommandLine& line) {
    if (line.helpGroup &&
        (line.command == Command::SettingsRead || line.command == Command::SettingsWrite)) {
        return UsageLine(Command::SettingsRead) + HelpTextOf("settings-read") + "\n" +
               UsageLine(Command::SettingsWrite) + HelpTextOf("settings-write") + "\n" +
               UsageLine(Command::SettingsDiff) + HelpTextOf("settings-diff") + PrinterNotes() +
               HelpTextOf("common");
    }
    return UsageText(line.command);
}

}  // namespace carrow_cli
