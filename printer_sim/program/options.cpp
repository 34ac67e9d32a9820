#include "program/options.h"

#include <fstream>
#include <sstream>

namespace qtl::sim {

namespace {

bool IsValueFlag(const std::string& flag) {
    for (const SimOption& option : SimOptions()) {
        if (option.flag == flag) {
            return !option.value.empty();
        }
    }
    return false;
}

// One option's lines of the --help text: the flag and its value, then its
// text from the 26th column on.
std::string HelpLines(const SimOption& option) {
    constexpr std::size_t kTextColumn = 25;
    std::string head = "  ";
    if (!option.shortFlag.empty()) {
        head += std::string(option.shortFlag) + ", ";
    }
    head += std::string(option.flag);
    if (!option.value.empty()) {
        head += " " + std::string(option.value);
    }
    head.append(head.size() < kTextColumn ? kTextColumn - head.size() : 1, ' ');
    std::string out;
    std::string_view text = option.help;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out += (first ? head : std::string(kTextColumn, ' ')) + std::string(text.substr(0, end)) +
               "\n";
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        first = false;
    }
    return out;
}

std::string ReadConfigFile(const std::string& path, SimConfig& config) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "cannot read the config file " + path + ": check the path and its permissions";
    }
    std::ostringstream text;
    // An empty file makes this insertion fail, but text.str() is then still the empty string, so
    // the file simply counts as one without lines.
    text << file.rdbuf();
    const std::string reason = ApplyConfigText(config, text.str());
    return reason.empty() ? "" : path + ", " + reason;
}

// "KEY=VALUE" of --set, --id and --param.
bool SplitPair(const std::string& text, std::string& key, std::string& value) {
    // Only the first '=' splits, so "A=B=C" gives key "A" and value "B=C". An empty value is
    // accepted, an empty key is not, and on failure both outputs keep what they held.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        return false;
    }
    key = text.substr(0, equals);
    value = text.substr(equals + 1);
    return true;
}

}  // namespace

std::span<const SimOption> SimOptions() {
    static constexpr SimOption kOptions[] = {
        {"--link", "", "PATH", "", "where the port appears (required)", false},
        {"--transcript", "", "FILE", "",
         "write every byte received and sent, with time and\ndirection, to FILE (format below)",
         false},
        {"--received", "", "FILE", "", "write the raw bytes received, as they arrive, to FILE",
         false},
        {"--replay", "", "FILE", "",
         "play the printer's side of a recording (carrow --record)\ninstead of the printer; stop "
         "at the first byte the host\nwrites differently",
         false},
        {"--config", "", "FILE", "", "read settings from FILE (\"key = value\" lines, below)",
         false},
        {"--set", "", "KEY=VALUE", "", "one setting, as in the config file", false},
        {"--id", "", "TYPE=TEXT", "", "identifier of a module type (same as id.TYPE)", false},
        {"--param", "", "CODE=VALUE", "", "a parameter's value (same as param.CODE)", false},
        {"--baud", "", "N", "baud", "emulated line speed, 10 bits a byte (0: unthrottled)", false},
        {"--answer-delay", "", "MS", "answer_delay_ms", "delay of every answer (default 50)",
         false},
        {"--usb-ack-delay", "", "MS", "usb_ack_delay_ms",
         "delay of the acknowledgement of ESC BEL L 0 (8000)", false},
        {"--report-quiet", "", "MS", "report_quiet_ms",
         "quiet time before the identifiers are reported after\na download (2500)", false},
        {"--status-interval", "", "MS", "status_interval_ms",
         "send unsolicited status answers this often (0: never)", false},
        {"--help", "-h", "", "", "show this text", false},
        {"--version", "", "", "", "show the version", false},
        {"--no-answer", "", "LIST", "",
         "withhold answers: enter, leave, id, ready, report,\nquery, status, all (repeatable; "
         "\"all\" = printer offline)",
         true},
        {"--cut-answers", "", "", "", "send every answer in random pieces", true},
        {"--noise", "", "N", "noise", "up to N noise bytes before every answer", true},
        {"--seed", "", "N", "seed", "seed of the random pieces and noise (default 1)", true},
        {"--drop-after", "", "N", "drop_after", "close the line after N received bytes", true},
        {"--usb-reenumerate", "", "MS", "usb_reenumerate_ms",
         "after ESC BEL L 0 the port disappears for MS and comes\nback as a new pseudo-terminal "
         "behind the same link",
         true},
    };
    return kOptions;
}

std::string ParseCommandLine(const std::vector<std::string>& args, ProgramOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::string value;
        bool hasValue = false;
        if (const std::size_t equals = flag.find('=');
            flag.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = flag.substr(equals + 1);
            flag.resize(equals);
            hasValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= args.size()) {
                return false;
            }
            value = args[++i];
            return true;
        };
        const auto missing = [&flag] { return flag + " needs a value"; };
        const auto setting = [&](const std::string& key, const std::string& v) -> std::string {
            const std::string reason = ApplySetting(options.config, key, v);
            return reason.empty() ? "" : flag + " " + v + ": " + reason;
        };

        if (flag == "--version") {
            options.version = true;
            continue;
        }
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            continue;
        }
        if (flag == "--cut-answers") {
            options.config.model.faults.cutAnswers = true;
            continue;
        }
        if (flag.rfind('-', 0) != 0) {
            return "unexpected argument \"" + flag + "\"";
        }
        if (!IsValueFlag(flag)) {
            return "unknown option " + flag;
        }
        if (!takeValue()) {
            return missing();
        }
        std::string reason;
        std::string key;
        std::string item;
        if (flag == "--link") {
            options.link = value;
        } else if (flag == "--transcript") {
            options.transcript = value;
        } else if (flag == "--received") {
            options.received = value;
        } else if (flag == "--replay") {
            options.replay = value;
        } else if (flag == "--config") {
            reason = ReadConfigFile(value, options.config);
        } else if (flag == "--set") {
            reason = SplitPair(value, key, item) ? setting(key, item) : flag + " expects KEY=VALUE";
        } else if (flag == "--id") {
            reason = SplitPair(value, key, item) ? setting("id." + key, item)
                                                 : flag + " expects TYPE=TEXT";
        } else if (flag == "--param") {
            reason = SplitPair(value, key, item) ? setting("param." + key, item)
                                                 : flag + " expects CODE=VALUE";
        } else if (flag == "--no-answer") {
            // Repeatable: each flag adds to the answers withheld.
            const std::uint32_t before = options.config.model.faults.silent;
            reason = setting("no_answer", value);
            options.config.model.faults.silent |= before;
        } else {
            for (const SimOption& option : SimOptions()) {
                if (option.flag == flag && !option.settingKey.empty()) {
                    reason = setting(std::string(option.settingKey), value);
                }
            }
        }
        if (!reason.empty()) {
            return reason;
        }
    }
    if (!options.help && !options.version && options.link.empty()) {
        return "--link PATH is required: the path at which the printer's port appears";
    }
    return "";
}

// The setting keys come from ConfigKeysHelp, but the flags and their defaults are written out by
// hand, so a changed default or a new flag must be entered here as well.
std::string UsageText() {
    std::string text = R"(Usage: qtl-printer-sim --link PATH [options]

A virtual QTL7300 printer on a pseudo-terminal. The printer's port appears as
a symbolic link at PATH (pointing at the pseudo-terminal's slave, e.g.
/dev/pts/4); open it like a serial port. Stops cleanly on SIGTERM or SIGINT
and removes the link.

Options (settings apply in the order given; a --config file at its place):
)";
    for (const SimOption& option : SimOptions()) {
        if (!option.fault) {
            text += HelpLines(option);
        }
    }
    text += "Faults:\n";
    for (const SimOption& option : SimOptions()) {
        if (option.fault) {
            text += HelpLines(option);
        }
    }
    text += "\n";
    text += ConfigKeysHelp();
    text += R"(
Transcript: one line per event, fields separated by single blanks:
  TIME RX HEX TEXT       bytes received from the host
  TIME TX HEX TEXT       bytes sent to the host
  TIME EV TEXT           what the printer did or noticed
TIME is system milliseconds since the start (three decimals), HEX the bytes as
lower-case hexadecimal digits without blanks, TEXT a readable form (printable
ASCII as is, other bytes as <1b>). Lines beginning with '#' are comments.

Protocol: ESC BEL L 0/7 enters load mode and ESC BEL E leaves it (both are
acknowledged with ESC BEL L); ESC I D is answered with the identifiers; in
load mode a load command (ESC Mod, Frm, FNT, PGA, MSR with three size bytes,
FNT with one more) is answered with its ready answer, the data behind it is
taken, and once the line is quiet the identifiers are reported; ESC [ code %u
is answered with ESC [ code ; value %u; ESC [ code ; value %u sets a value,
ESC [ 300 /u commits the values set; ESC X 02 00 is taken without answer.
Exit status: 0 after a signal, 1 when the port or a file cannot be set up,
2 for a bad command line or config file.
)";
    return text;
}

}  // namespace qtl::sim
