/*
 * Holds the commands and options as constant tables and answers lookups and synopsis texts from
 * them. A command entry names its options by their spelling, and FindOptionEntry turns such a name
 * into the entry that says where its value is stored. SynopsisLine joins an entry's words into one
 * line, which WrappedSynopsis then cuts to the width of a terminal. The tables live as long as the
 * program, so the spans, references and pointers given out stay valid.
 */
#include "command_table.h"

#include <array>

#include "commands.h"

namespace carrow_cli {

namespace {

// The last three columns are the switch, the text and the optional text, so an option that stores
// text needs nullptr in the columns before its own. The array size must match the entries: a
// larger one would leave an entry with an empty name at the end, which a search for an empty name
// would find.
constexpr std::array<OptionEntry, 17> kOptions{{
    {"--printer", "NAME", Completion::PrinterName, nullptr, nullptr, &CommandLine::printer},
    {"--type", "TYPE", Completion::DownloadType},
    {"--ref", "FILE.ref", Completion::ReferenceFile, nullptr, nullptr, &CommandLine::reference},
    {"--port", "PORT", Completion::PortName, nullptr, &CommandLine::port},
    {"--device", "PATH", Completion::DeviceNode, nullptr, &CommandLine::device},
    {"--compare", "", Completion::None, &CommandLine::compare},
    {"--default", "", Completion::None, &CommandLine::makeDefault},
    {"--detect", "", Completion::None, &CommandLine::detect},
    {"--force", "", Completion::None, &CommandLine::force},
    {"--allow-unconfirmed", "", Completion::None, &CommandLine::allowUnconfirmed},
    {"--verify", "", Completion::None, &CommandLine::verify},
    {"--line", "LINE", Completion::None},
    {"--dry-run", "", Completion::None, &CommandLine::dryRun},
    {"--no-wait", "", Completion::None, &CommandLine::noWait},
    {"--ignore-cups", "", Completion::None, &CommandLine::ignoreCups},
    {"--record", "FILE", Completion::None, nullptr, &CommandLine::record},
    {"--mine", "", Completion::None, &CommandLine::mine},
}};

// These are kept apart from kOptions, so FindOptionEntry does not find them and the command
// entries do not list them.
constexpr std::array<CommonOption, 4> kCommon{{
    {"--json", ""},
    {"--quiet", "-q"},
    {"--help", "-h"},
    {"--version", ""},
}};

// The options of a command that runs an operation on one printer.
constexpr std::string_view kPrinterChoice = "[--printer NAME | --device PATH]";

}  // namespace

std::span<const OptionEntry> CommandOptions() {
    return kOptions;
}

std::span<const CommonOption> CommonOptions() {
    return kCommon;
}

// Built on the first call, since the entries hold vectors, and not changed afterwards. An option
// has to be added twice to a command, in its option list and in its synopsis, because neither is
// derived from the other. The option names must be spelled as in kOptions.
const std::vector<CommandEntry>& CommandTable() {
    static const std::vector<CommandEntry> table = {
        {Command::PrintersList, RunPrintersList, "printers", "list", "", Completion::None, {}, {}},
        {Command::PrintersAdd,
         RunPrintersAdd,
         "printers",
         "add",
         "NAME",
         Completion::None,
         {"--port", "--device", "--default", "--detect", "--line"},
         {"(--device PATH | --detect) [--port PORT] [--line LINE] [--default]"}},
        {Command::PrintersRemove,
         RunPrintersRemove,
         "printers",
         "remove",
         "NAME",
         Completion::PrinterName,
         {},
         {}},
        {Command::Version,
         RunVersion,
         "version",
         "",
         "",
         Completion::None,
         {"--printer", "--device", "--no-wait", "--ignore-cups", "--record"},
         {kPrinterChoice, "[--no-wait] [--ignore-cups] [--record FILE]"}},
        {Command::Download,
         RunDownload,
         "download",
         "",
         "FILE",
         Completion::DownloadFile,
         {"--printer", "--type", "--compare", "--device", "--force", "--allow-unconfirmed",
          "--dry-run", "--no-wait", "--ignore-cups", "--record"},
         {"[--type TYPE]", kPrinterChoice,
          "[--compare] [--force] [--allow-unconfirmed] [--dry-run] [--no-wait] [--ignore-cups]",
          "[--record FILE]"}},
        {Command::SettingsRead,
         RunSettingsRead,
         "settings",
         "read",
         "OUT.ini",
         Completion::SettingsFile,
         {"--printer", "--ref", "--device", "--no-wait", "--ignore-cups", "--record"},
         {"[--ref FILE.ref]", kPrinterChoice, "[--no-wait] [--ignore-cups] [--record FILE]"}},
        {Command::SettingsWrite,
         RunSettingsWrite,
         "settings",
         "write",
         "IN.ini",
         Completion::SettingsFile,
         {"--printer", "--ref", "--device", "--verify", "--no-wait", "--ignore-cups", "--record"},
         {"[--ref FILE.ref]", kPrinterChoice,
          "[--verify] [--no-wait] [--ignore-cups] [--record FILE]"}},
        {Command::SettingsDiff,
         RunSettingsDiff,
         "settings",
         "diff",
         "IN.ini",
         Completion::SettingsFile,
         {"--printer", "--ref", "--device", "--no-wait", "--ignore-cups"},
         {"[--ref FILE.ref]", kPrinterChoice, "[--no-wait] [--ignore-cups]"}},
        {Command::Ports, RunPorts, "ports", "", "", Completion::None, {}, {}},
        {Command::History,
         RunHistory,
         "history",
         "",
         "",
         Completion::None,
         {"--printer", "--mine"},
         {"[--printer NAME]", "[--mine]"}},
        {Command::Batch, RunBatch, "batch", "", "PLAN.toml", Completion::PlanFile, {}, {}},
    };
    return table;
}

// There is one entry for each first word, not for each command: "settings" stands for read, write
// and diff. The order is independent of CommandTable, where "ports" comes later.
std::span<const CommandGroup> CommandGroups() {
    static constexpr CommandGroup kGroups[] = {
        {"printers", "list the printers of the family, add or remove a printer"},
        {"ports", "list the serial lines and USB printer nodes a printer can be on"},
        {"version", "read the identifiers of the modules loaded in the printer"},
        {"download", "send a firmware, loader, font, FPGA or MSR file into the printer"},
        {"settings",
         "read the printer's settings into an INI file, send one, or\ncompare one with the "
         "printer"},
        {"history", "list the operations done so far, newest first"},
        {"batch", "run one plan of steps on many printers at once"},
    };
    return kGroups;
}

std::string SynopsisLine(const CommandEntry& entry) {
    std::string line = "carrow " + std::string(entry.first);
    // The second word is shown in brackets as one that may be left out, which gives "carrow
    // printers [list]".
    if (entry.command == Command::PrintersList) {
        line += " [list]";
    } else if (!entry.second.empty()) {
        line += " " + std::string(entry.second);
    }
    if (!entry.operand.empty()) {
        line += " " + std::string(entry.operand);
    }
    for (const std::string_view part : entry.synopsis) {
        line += " " + std::string(part);
    }
    return line;
}

// firstColumn is the number of columns already taken on the first line. With 0, "carrow printers
// add NAME" ends at column 24, and the next three groups bring it to 51, 65 and 79. The last still
// fits, as 79 is not above the limit; "[--default]" would reach 91 and starts a new line.
std::string WrappedSynopsis(const CommandEntry& entry, std::size_t firstColumn,
                            std::size_t indent) {
    constexpr std::size_t kWidth = 79;
    const std::string line = SynopsisLine(entry);
    // The places where a line may end: blanks outside brackets and parentheses.
    std::vector<std::string> pieces;
    std::string piece;
    int depth = 0;
    for (const char c : line) {
        // A blank inside a group is met at depth 1 or more and stays in the piece, so "[--port
        // PORT]" is never split. Counting the depth, instead of keeping a flag, lets groups be
        // nested.
        depth += (c == '[' || c == '(') ? 1 : (c == ']' || c == ')') ? -1 : 0;
        if (c == ' ' && depth == 0) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // No blank follows the last piece, so the loop has not stored it yet.
    pieces.push_back(piece);
    std::string out;
    std::size_t column = firstColumn;
    bool first = true;
    for (const std::string& word : pieces) {
        // The 1 is the blank before the word. The first word is never moved down, and a word wider
        // than the limit is put on a line of its own, uncut.
        if (!first && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out;
}

// Returns null for a command without an entry. The pointer leads into the static table, so the
// caller must not free it.
const CommandEntry* FindCommandEntry(Command command) {
    for (const CommandEntry& entry : CommandTable()) {
        if (entry.command == command) {
            return &entry;
        }
    }
    return nullptr;
}

// Compares the whole name, dashes included. Null means that no particular command has this option;
// "--json" gives null too.
const OptionEntry* FindOptionEntry(std::string_view name) {
    for (const OptionEntry& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace carrow_cli
