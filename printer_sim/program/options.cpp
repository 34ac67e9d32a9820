/*
 * Turns the argument list into a ProgramOptions and supplies the help text. ParseCommandLine walks
 * the arguments once from left to right; paths are stored directly, while nearly all printer and
 * line settings go to ApplySetting as a key and a value, so a flag, --set and a config file share
 * its checks. Each setting is applied as it is met, so a later one acts on what an earlier one
 * left. The first failure ends the walk with a message, and what was applied before it stays in
 * the options.
 */
#include "printer_sim/program/options.h"

#include <fstream>
#include <sstream>

namespace qtl::sim {

namespace {

// Flags that stand for one setting: the flag's value becomes the setting's.
struct SettingFlag {
    std::string_view flag;
    std::string_view key;
};

// An entry added here is accepted by IsValueFlag and applied by the last branch of
// ParseCommandLine without further code there. Its key must be one that ApplySetting knows, or
// each use of the flag is refused.
constexpr SettingFlag kSettingFlags[] = {
    {"--baud", "baud"},
    {"--answer-delay", "answer_delay_ms"},
    {"--usb-ack-delay", "usb_ack_delay_ms"},
    {"--report-quiet", "report_quiet_ms"},
    {"--status-interval", "status_interval_ms"},
    {"--noise", "noise"},
    {"--seed", "seed"},
    {"--drop-after", "drop_after"},
    {"--usb-reenumerate", "usb_reenumerate_ms"},
};

// Tells whether a flag takes a value. A flag in kOwnFlags needs its own branch in
// ParseCommandLine; without one it would reach the table loop there, match no entry and be ignored
// together with its value.
bool IsValueFlag(const std::string& flag) {
    static constexpr std::string_view kOwnFlags[] = {"--link",   "--transcript", "--received",
                                                     "--config", "--set",        "--id",
                                                     "--param",  "--no-answer"};
    for (std::string_view f : kOwnFlags) {
        if (f == flag) {
            return true;
        }
    }
    for (const SettingFlag& f : kSettingFlags) {
        if (f.flag == flag) {
            return true;
        }
    }
    return false;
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

// Each round splits off an attached value, handles the flags without a value, checks that the flag
// is known and only then fetches a value. An unknown flag is thus refused before it can swallow
// the next argument.
std::string ParseCommandLine(const std::vector<std::string>& args, ProgramOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::string value;
        bool hasValue = false;
        // "--set=baud=9600" becomes the flag "--set" and the value "baud=9600", which SplitPair
        // divides again later. Arguments that do not begin with "--" are left whole.
        if (const std::size_t equals = flag.find('=');
            flag.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = flag.substr(equals + 1);
            flag.resize(equals);
            hasValue = true;
        }
        // Prefers the attached value, even an empty one as in "--transcript=". Otherwise it takes
        // the next argument and advances i, so the loop does not see that argument as a flag; it
        // may begin with '-'.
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
        // Puts the flag and the value before ApplySetting's reason, as in "--baud fast: ...". An
        // empty result means the setting was accepted.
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
        // An empty argument is refused here too, since it has no leading '-'.
        if (flag.rfind("-", 0) != 0) {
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
        } else if (flag == "--config") {
            reason = ReadConfigFile(value, options.config);
        } else if (flag == "--set") {
            reason = SplitPair(value, key, item) ? setting(key, item) : flag + " expects KEY=VALUE";
        } else if (flag == "--id") {
            // The prefix makes this the same as --set with the key id.TYPE; --param below does
            // likewise, so "--param 12=5" sets param.12 to 5.
            reason = SplitPair(value, key, item) ? setting("id." + key, item)
                                                 : flag + " expects TYPE=TEXT";
        } else if (flag == "--param") {
            reason = SplitPair(value, key, item) ? setting("param." + key, item)
                                                 : flag + " expects CODE=VALUE";
        } else if (flag == "--no-answer") {
            // Repeatable: each flag adds to the answers withheld.
            const std::uint32_t before = options.config.model.faults.silent;
            reason = setting("no_answer", value);
            // Whatever mask the setting leaves, the bits from before are put back. With "enter"
            // (1) given first and "query" (32) second, silent ends as 33.
            options.config.model.faults.silent |= before;
        } else {
            // The other value flags have branches above, so exactly one table entry matches here.
            for (const SettingFlag& f : kSettingFlags) {
                if (f.flag == flag) {
                    reason = setting(std::string(f.key), value);
                }
            }
        }
        if (!reason.empty()) {
            return reason;
        }
    }
    // Checked after the walk because --link may stand anywhere. Help and version need no port, so
    // they lift the requirement.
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
  --link PATH            where the port appears (required)
  --transcript FILE      write every byte received and sent, with time and
                         direction, to FILE (format below)
  --received FILE        write the raw bytes received, as they arrive, to FILE
  --config FILE          read settings from FILE ("key = value" lines, below)
  --set KEY=VALUE        one setting, as in the config file
  --id TYPE=TEXT         identifier of a module type (same as id.TYPE)
  --param CODE=VALUE     a parameter's value (same as param.CODE)
  --baud N               emulated line speed, 10 bits a byte (0: unthrottled)
  --answer-delay MS      delay of every answer (default 50)
  --usb-ack-delay MS     delay of the acknowledgement of ESC BEL L 0 (8000)
  --report-quiet MS      quiet time before the identifiers are reported after
                         a download (2500)
  --status-interval MS   send unsolicited status answers this often (0: never)
  -h, --help             show this text
  --version              show the version
Faults:
  --no-answer LIST       withhold answers: enter, leave, id, ready, report,
                         query, status, all (repeatable; "all" = printer offline)
  --cut-answers          send every answer in random pieces
  --noise N              up to N noise bytes before every answer
  --seed N               seed of the random pieces and noise (default 1)
  --drop-after N         close the line after N received bytes
  --usb-reenumerate MS   after ESC BEL L 0 the port disappears for MS and comes
                         back as a new pseudo-terminal behind the same link

)";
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
