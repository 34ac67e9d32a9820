#include "command_line.h"

#include <algorithm>

#include "command_status.h"
#include "command_table.h"
#include "download_type.h"
#include "qtl/line_settings.h"

namespace carrow_cli {

using qtlops::DownloadTypeFromName;
using qtlops::DownloadTypeFromPath;
using qtlops::DownloadTypeList;
using qtlops::TypeWord;

namespace {

struct GivenOption {
    std::string name;
    std::string value;
};

// Sorts the words into the command and its operands.
Status FindCommand(std::vector<std::string>& words, Command& command) {
    if (words.empty()) {
        command = Command::None;
        return {};
    }
    const std::string first = words.front();
    words.erase(words.begin());
    bool known = false;
    for (const CommandEntry& spec : CommandTable()) {
        known = known || spec.first == first;
    }
    if (!known) {
        return Failure{kExitUsage, "unknown command '" + first + "'"};
    }
    for (const CommandEntry& spec : CommandTable()) {
        if (spec.first == first && spec.second.empty()) {
            command = spec.command;
            return {};
        }
    }
    if (first == "printers" &&
        (words.empty() ||
         (words.front() != "add" && words.front() != "remove" && words.front() != "list"))) {
        command = Command::PrintersList;
        return {};
    }
    if (words.empty()) {
        return Failure{kExitUsage, "'carrow settings' needs 'read', 'write' or 'diff'"};
    }
    for (const CommandEntry& spec : CommandTable()) {
        if (spec.first == first && spec.second == words.front()) {
            command = spec.command;
            words.erase(words.begin());
            return {};
        }
    }
    return Failure{kExitUsage, "unknown command 'carrow " + first + " " + words.front() + "'"};
}

Status ApplyOption(const GivenOption& option, CommandLine& line) {
    const OptionEntry* entry = FindOptionEntry(option.name);
    if (entry == nullptr) {
        return Failure{kExitUsage, "unknown option '" + option.name + "'"};
    }
    if (option.name == "--record" && option.value.empty()) {
        return Failure{kExitUsage, "--record takes the file to create"};
    }
    if (entry->flag != nullptr) {
        line.*entry->flag = true;
    } else if (entry->text != nullptr) {
        line.*entry->text = option.value;
    } else if (entry->optionalText != nullptr) {
        line.*entry->optionalText = option.value;
    } else if (option.name == "--line") {
        if (!qtl::ParseLineSettings(option.value)) {
            return Failure{kExitUsage,
                           "--line takes the line settings as speed,parity,data bits,stop "
                           "bits[,x|,p] (such as 9600,n,8,1; parity n, e or o; x for XON/XOFF, "
                           "p for RTS/CTS), not '" +
                               option.value + "'"};
        }
        line.lineSettings = option.value;
    } else if (option.name == "--type") {
        line.type = DownloadTypeFromName(option.value);
        if (!line.type) {
            return Failure{kExitUsage, "--type takes " +
                                           DownloadTypeList(TypeWord::Name, ", ", " or ") +
                                           ", not '" + option.value + "'"};
        }
    }
    return {};
}

}  // namespace

std::string CommandName(Command command) {
    const CommandEntry* spec = FindCommandEntry(command);
    if (spec == nullptr) {
        return "carrow";
    }
    std::string name = "carrow " + std::string(spec->first);
    if (!spec->second.empty() && command != Command::PrintersList) {
        name += " " + std::string(spec->second);
    }
    return name;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    std::vector<std::string> words;
    std::vector<GivenOption> options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.showVersion = true;
        } else if (arg == "--json") {
            line.json = true;
        } else if (arg == "--quiet" || arg == "-q") {
            line.quiet = true;
        } else {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const OptionEntry* spec = FindOptionEntry(name);
            if (spec == nullptr) {
                parsed.error = "unknown option '" + name + "'";
                return parsed;
            }
            GivenOption given{name, {}};
            if (spec->value.empty()) {
                if (equals != std::string::npos) {
                    parsed.error = name + " takes no value";
                    return parsed;
                }
            } else if (equals != std::string::npos) {
                given.value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                given.value = args[++i];
            } else {
                parsed.error = name + " needs a value";
                return parsed;
            }
            if (!spec->value.empty() && given.value.empty()) {
                parsed.error = name + " needs a value that is not empty";
                return parsed;
            }
            options.push_back(std::move(given));
        }
    }

    if (line.showVersion) {
        return parsed;
    }
    // "carrow help [COMMAND [SUBCOMMAND]]" is "carrow [COMMAND ...] --help".
    if (!words.empty() && words.front() == "help") {
        words.erase(words.begin());
        line.help = true;
    }
    // "help settings" and "help printers": the usage of the whole group.
    if (line.help && words.size() == 1 &&
        (words.front() == "settings" || words.front() == "printers")) {
        line.helpGroup = true;
        line.command = words.front() == "settings" ? Command::SettingsRead : Command::PrintersList;
        return parsed;
    }
    if (const Status found = FindCommand(words, line.command); !found) {
        parsed.error = found.error().message;
        return parsed;
    }
    const CommandEntry* spec = FindCommandEntry(line.command);
    for (const GivenOption& option : options) {
        if (spec == nullptr || std::find(spec->options.begin(), spec->options.end(), option.name) ==
                                   spec->options.end()) {
            parsed.error = CommandName(line.command) + " takes no option " + option.name;
            return parsed;
        }
        if (const Status applied = ApplyOption(option, line); !applied) {
            parsed.error = applied.error().message;
            return parsed;
        }
    }
    if (line.help) {
        return parsed;
    }
    if (spec == nullptr) {
        parsed.error = "no command given";
        return parsed;
    }
    const std::size_t wanted = spec->operand.empty() ? 0 : 1;
    if (words.size() < wanted) {
        parsed.error = CommandName(line.command) + " needs " + std::string(spec->operand);
        return parsed;
    }
    if (words.size() > wanted) {
        parsed.error = "unexpected argument '" + words[wanted] + "'";
        return parsed;
    }
    if (wanted == 1) {
        line.operand = words.front();
    }
    // A printer needs a name: "" (or only blanks) would be an unnamed key in
    // the printer table.
    if ((line.command == Command::PrintersAdd || line.command == Command::PrintersRemove) &&
        line.operand.find_first_not_of(" \t") == std::string::npos) {
        parsed.error = CommandName(line.command) + " needs a printer name that is not empty";
        return parsed;
    }
    if (line.command == Command::PrintersAdd && line.device.empty() == !line.detect) {
        parsed.error = line.detect ? "carrow printers add takes --device PATH or --detect, not both"
                                   : "carrow printers add needs --device PATH (or --detect)";
        return parsed;
    }
    if (line.printer && !line.device.empty()) {
        parsed.error =
            CommandName(line.command) + " takes --printer NAME or --device PATH, not both";
        return parsed;
    }
    if (line.command == Command::Download && !line.type) {
        line.type = DownloadTypeFromPath(line.operand);
        if (!line.type) {
            parsed.error = "cannot tell the type of '" + line.operand + "' from its extension (" +
                           DownloadTypeList(TypeWord::Extension, " ", " or ") +
                           "): give it with --type " + DownloadTypeList(TypeWord::Name, "|", "|");
            return parsed;
        }
    }
    return parsed;
}

}  // namespace carrow_cli
