/*
 * Builds the simulator's configuration from defaults and from text settings. ApplyConfigText
 * splits a text into lines and hands each key and value to ApplySetting, which picks the field by
 * the key and leaves most of the parsing to the helpers above it. Functions that return a
 * std::string give an empty one for success and otherwise the reason, to which ApplyConfigText
 * adds the line number. Settings act at once on the SimConfig passed in, so their order matters,
 * and those before a bad line stay applied. ConfigKeysHelp describes the keys for the user.
 */
#include "model/sim_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace qtl::sim {

namespace {

constexpr std::string_view kMarker = "$MOD$";

// The result is a view into the same text and must not outlive it. A carriage return counts as
// blank, so lines ending in CR LF work too.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

template <typename T>
bool ParseInteger(std::string_view text, T& out) {
    // from_chars reads a minus sign for signed types but no plus sign, so the plus is removed
    // first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text has to be the number: "12x" stops at the x, an empty text or a lone plus has
    // no digits, and a value too large for T gives an error code, so each of them returns false.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Milliseconds: a finite number from 0 to ten days.
bool ParseMilliseconds(std::string_view text, double& out) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", and a nan would slip past both range comparisons,
    // hence isfinite. The limit is 10 * 86400000 = 864000000 ms. `out` is written only after all
    // checks.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value) || value < 0 || value > 864e6) {
        return false;
    }
    out = value;
    return true;
}

// Only these exact lower-case words count; for anything else `out` keeps its value.
bool ParseFlag(std::string_view text, bool& out) {
    if (text == "yes" || text == "on" || text == "true" || text == "1") {
        out = true;
        return true;
    }
    if (text == "no" || text == "off" || text == "false" || text == "0") {
        out = false;
        return true;
    }
    return false;
}

// A 32-bit value given signed or as its unsigned pattern.
bool ParseValue(std::string_view text, std::int32_t& out) {
    std::int64_t wide = 0;
    // Read in 64 bits so that both ranges fit, from -2147483648 up to 4294967295.
    if (!ParseInteger(text, wide) || wide < std::numeric_limits<std::int32_t>::min() ||
        wide > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return false;
    }
    // Keeping the low 32 bits gives both spellings one value: -100000 and 4294867296 are both
    // stored as -100000.
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide & 0xFFFFFFFF));
    return true;
}

// Builds the mask from nothing and stores it only if each name is known, so a setting replaces the
// earlier list and a bad one leaves it as it was. An empty list gives 0; "none" adds no bits, so
// "none,id" equals "id".
std::string ParseReplies(std::string_view list, std::uint32_t& out) {
    struct Name {
        std::string_view name;
        std::uint32_t bits;
    };
    static constexpr Name kNames[] = {
        {"enter", static_cast<std::uint32_t>(Reply::Enter)},
        {"leave", static_cast<std::uint32_t>(Reply::Leave)},
        {"id", static_cast<std::uint32_t>(Reply::Id)},
        {"ready", static_cast<std::uint32_t>(Reply::Ready)},
        {"report", static_cast<std::uint32_t>(Reply::Report)},
        {"query", static_cast<std::uint32_t>(Reply::Query)},
        {"status", static_cast<std::uint32_t>(Reply::Status)},
        {"all", kAllReplies},
        {"none", 0},
    };
    std::uint32_t bits = 0;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        // The last item is handled apart: npos + 1 wraps round to 0, and substr(0) would bring the
        // same item back forever.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        bool known = false;
        for (const Name& name : kNames) {
            if (name.name == item) {
                bits |= name.bits;
                known = true;
            }
        }
        if (!known) {
            return "unknown answer \"" + std::string(item) +
                   "\" (use enter, leave, id, ready, report, query, status, all or none)";
        }
    }
    out = bits;
    return "";
}

std::string ApplyIdentifier(ModelConfig& model, std::string_view typeKey, std::string_view value) {
    const auto type = ModuleTypeFromKey(typeKey);
    if (!type) {
        return "unknown module type \"" + std::string(typeKey) + "\" (use " + ModuleKeyList(false) +
               ")";
    }
    // An empty value removes the module; it would fail the marker test, so it is let past the
    // check.
    if (!value.empty()) {
        if (std::string reason = CheckIdentifier(value); !reason.empty()) {
            return reason;
        }
    }
    model.identifiers[Index(*type)] = std::string(value);
    return "";
}

std::string ApplyReady(ModelConfig& model, std::string_view typeKey, std::string_view value) {
    const auto type = ModuleTypeFromKey(typeKey);
    // A type that cannot be loaded is refused just like an unknown key. The optional is tested
    // first, since RowOf needs its value.
    if (!type || !RowOf(*type).Loadable()) {
        return "unknown load type \"" + std::string(typeKey) + "\" (use " + ModuleKeyList(true) +
               ")";
    }
    if (value.size() != 3) {
        return "a ready answer is three letters, such as MOD";
    }
    for (char c : value) {
        // The range begins at 0x21, so a blank is refused too; bytes from 0x80 up fall outside it
        // whether char is signed or not.
        if (c < 0x21 || c > 0x7E) {
            return "a ready answer is three printable letters, such as MOD";
        }
    }
    model.readyAnswers[Index(*type)] = std::string(value);
    return "";
}

std::string ApplyParameter(ModelConfig& model, std::string_view codeText, std::string_view value) {
    std::int32_t code = 0;
    std::int32_t parsed = 0;
    if (!ParseInteger(codeText, code) || code < 0) {
        return "a parameter code is a decimal number, such as param.114";
    }
    if (!ParseValue(value, parsed)) {
        return "a parameter value is a 32-bit decimal number";
    }
    // Goes straight to the committed values, so a query sees it without a closing sequence.
    model.parameters[code] = parsed;
    return "";
}

// "param_delay.CODE" and "param_silent.CODE": the code part.
std::string ParameterCode(std::string_view codeText, std::string_view key, std::int32_t& code) {
    if (!ParseInteger(codeText, code) || code < 0) {
        return "a parameter code is a decimal number, such as " + std::string(key) + ".114";
    }
    return "";
}

}  // namespace

SimConfig DefaultSimConfig() {
    SimConfig config;
    ModelConfig& model = config.model;
    // The entries stand in the order of the module-type table, because Index(type) is the position
    // in the array. Rows beyond these seven stay empty here and are filled in the loop below.
    model.identifiers = {
        "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD", "$MOD$ LOADER 2.01 QTLLD201.FRM",
        "$MOD$ FONT LATIN 1.10 QTLFN110.FNT", "$MOD$ FONT ASIA 1.00 QTLTB100.TBF",
        "$MOD$ BOOTSTRAP 1.02 QTLBS102.BST",  "$MOD$ FPGA 3.10 QTLFP310.PGA",
        "$MOD$ MSR 1.05 QTLMS105.MSR",
    };
    for (ModuleType type : kAllModuleTypes) {
        // A type without an identifier above gets one made of its row:
        // "$MOD$ <LABEL> 1.00 QTL<KEY>100.<EXT>".
        std::string& identifier = model.identifiers[Index(type)];
        if (identifier.empty()) {
            const carrow::ModuleType& row = RowOf(type);
            std::string label(row.label);
            std::string key(row.key);
            for (std::string* text : {&label, &key}) {
                std::transform(text->begin(), text->end(), text->begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            }
            // A row with label "Foo", key "foo" and extension ".FOO" gets "$MOD$ FOO 1.00
            // QTLFOO100.FOO"; the dot comes with the extension.
            identifier = "$MOD$ " + label + " 1.00 QTL" + key + "100" + std::string(row.extension);
        }
        model.readyAnswers[Index(type)] = std::string(ModuleReadyAnswer(type));
    }
    // Parameter 201 is negative, so its answer depends on negativeForm: 4294867296 or -100000.
    model.parameters = {{16, 5}, {17, 0}, {100, 9600}, {114, 1}, {200, 12345}, {201, -100000}};
    return config;
}

std::string CheckIdentifier(std::string_view text) {
    // substr stops at the end of a shorter text, which then simply differs from the marker. The
    // marker counts towards the length checked next.
    if (text.substr(0, kMarker.size()) != kMarker) {
        return "an identifier begins with \"$MOD$\"";
    }
    if (text.size() > kMaxIdentifierLength) {
        return "an identifier has at most " + std::to_string(kMaxIdentifierLength) + " characters";
    }
    for (char c : text) {
        if (c < 0x20 || c > 0x7E || c == ';') {
            return "an identifier holds printable characters only and no ';'";
        }
    }
    return "";
}

// Key and value are trimmed here, so a caller may pass the raw halves of a line; blanks inside a
// value stay.
std::string ApplySetting(SimConfig& config, std::string_view key, std::string_view value) {
    key = Trim(key);
    value = Trim(value);
    ModelConfig& model = config.model;
    const auto milliseconds = [&](double& field) -> std::string {
        return ParseMilliseconds(value, field) ? "" : "expects milliseconds (a number from 0)";
    };
    // In these tests each length has to equal that of its prefix, or the rest of the key is cut
    // wrongly. "param." does not catch "param_delay.114", whose sixth character is an underscore,
    // so the order of the tests does not matter.
    if (key.substr(0, 3) == "id.") {
        return ApplyIdentifier(model, key.substr(3), value);
    }
    if (key.substr(0, 6) == "ready.") {
        return ApplyReady(model, key.substr(6), value);
    }
    if (key.substr(0, 6) == "param.") {
        return ApplyParameter(model, key.substr(6), value);
    }
    if (key.substr(0, 12) == "param_delay.") {
        std::int32_t code = 0;
        if (std::string reason = ParameterCode(key.substr(12), "param_delay", code);
            !reason.empty()) {
            return reason;
        }
        return milliseconds(model.parameterDelays[code]);
    }
    if (key.substr(0, 13) == "param_silent.") {
        std::int32_t code = 0;
        if (std::string reason = ParameterCode(key.substr(13), "param_silent", code);
            !reason.empty()) {
            return reason;
        }
        bool silent = false;
        if (!ParseFlag(value, silent)) {
            return "expects yes or no";
        }
        // A later "no" takes back an earlier "yes"; erasing a code that is not in the set does
        // nothing.
        if (silent) {
            model.silentParameters.insert(code);
        } else {
            model.silentParameters.erase(code);
        }
        return "";
    }
    if (key == "keep_identifiers") {
        return ParseFlag(value, model.keepIdentifiers) ? "" : "expects yes or no";
    }
    if (key == "answer_delay_ms") {
        return milliseconds(model.answerDelayMs);
    }
    if (key == "usb_ack_delay_ms") {
        return milliseconds(model.usbAckDelayMs);
    }
    if (key == "report_quiet_ms") {
        return milliseconds(model.reportQuietMs);
    }
    if (key == "data_timeout_ms") {
        return milliseconds(model.dataTimeoutMs);
    }
    if (key == "command_timeout_ms") {
        return milliseconds(model.commandTimeoutMs);
    }
    if (key == "status_interval_ms") {
        return milliseconds(model.statusIntervalMs);
    }
    if (key == "piece_gap_ms") {
        return milliseconds(model.faults.pieceGapMs);
    }
    if (key == "usb_reenumerate_ms") {
        return milliseconds(model.faults.usbReenumerateMs);
    }
    if (key == "negative_values") {
        if (value == "unsigned") {
            model.negativeForm = NegativeForm::Unsigned;
        } else if (value == "minus") {
            model.negativeForm = NegativeForm::Minus;
        } else {
            return "expects unsigned or minus";
        }
        return "";
    }
    // Clearing happens at once and includes the defaults, so the line has to stand before the id.
    // or param. lines that are to remain; "no" changes nothing. A cleared parameter is answered
    // with 0 when queried, and its delay and silence settings stay.
    if (key == "clear_identifiers" || key == "clear_parameters") {
        bool clear = false;
        if (!ParseFlag(value, clear)) {
            return "expects yes or no";
        }
        if (clear && key == "clear_identifiers") {
            model.identifiers = {};
        } else if (clear) {
            model.parameters.clear();
        }
        return "";
    }
    // Silencing holds back only the sending: the command still has its effect in the model.
    if (key == "no_answer") {
        return ParseReplies(value, model.faults.silent);
    }
    if (key == "cut_answers") {
        return ParseFlag(value, model.faults.cutAnswers) ? "" : "expects yes or no";
    }
    if (key == "noise") {
        return ParseInteger(value, model.faults.noiseMax) && model.faults.noiseMax <= 1000
                   ? ""
                   : "expects a count of bytes from 0 to 1000";
    }
    if (key == "seed") {
        return ParseInteger(value, model.faults.seed) ? "" : "expects a number";
    }
    // The line speed and drop_after go to config.line, apart from the model's settings, so
    // PrinterModel, which is given a ModelConfig, does not see them.
    if (key == "baud") {
        return ParseInteger(value, config.line.baud) && config.line.baud <= 100000000
                   ? ""
                   : "expects a line speed in bits per second (0 = unthrottled)";
    }
    if (key == "drop_after") {
        return ParseInteger(value, config.line.dropAfter) ? "" : "expects a count of bytes";
    }
    return "unknown setting \"" + std::string(key) + "\"";
}

std::string ApplyConfigText(SimConfig& config, std::string_view text) {
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line break left, npos + 1 would be 0 and the same text would come round again
        // without end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are passed over, so the number in a message is
        // the line's place in the whole text.
        ++lineNumber;
        // Whole-line comments only: a value (an identifier) may hold a '#'.
        if (Trim(line).empty() || Trim(line).front() == '#') {
            continue;
        }
        // Only the first '=' divides the line, so a value may hold more of them: "id.mod = $MOD$
        // A=B" gives the value "$MOD$ A=B".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return "line " + std::to_string(lineNumber) + ": expected \"key = value\"";
        }
        std::string reason = ApplySetting(config, line.substr(0, equals), line.substr(equals + 1));
        if (!reason.empty()) {
            return "line " + std::to_string(lineNumber) + ": " + reason;
        }
    }
    return "";
}

// The text is fixed and takes nothing from the code, so a key, limit or default changed elsewhere
// has to be changed here by hand. A closing parenthesis directly followed by a double quote would
// end the raw string early.
std::string_view ConfigKeysHelp() {
    return R"(Settings (config file: one "key = value" a line, lines beginning with '#'
are comments; the same keys go with --set KEY=VALUE):
  id.TYPE = TEXT          identifier of module TYPE (mod frm fnt tbf bst pga msr);
                          begins with "$MOD$", at most 40 printable characters,
                          no ';'; its last word is the file name, e.g.
                          id.mod = $MOD$ QTL7300 FW 1.23 QTLFW123.MOD
                          An empty TEXT removes the module.
  clear_identifiers = yes remove every identifier set so far
  param.CODE = VALUE      parameter CODE (decimal, as on the wire) holds VALUE
                          (32-bit, signed or unsigned)
  clear_parameters = yes  remove every parameter set so far
  param_delay.CODE = MS   answer the query of parameter CODE after MS instead
                          of answer_delay_ms (a slow parameter)
  param_silent.CODE = yes never answer the query of parameter CODE
  keep_identifiers = no   yes: after a download the identifiers stay as they
                          were (a printer that did not take the module)
  ready.TYPE = XYZ        three letters of the ready answer to a load command
                          (defaults: mod MOD, frm FRM, fnt FNT, tbf FNT,
                          pga PGA, msr MSR)
  answer_delay_ms = 50    delay of every answer
  usb_ack_delay_ms = 8000 delay of the acknowledgement of ESC BEL L 0 (a USB
                          printer restarts into its loader first)
  report_quiet_ms = 2500  quiet line after a download's data before the module
                          is programmed and the identifiers are reported
  data_timeout_ms = 15000 a download short of its announced size is given up
                          after the line was quiet this long
  command_timeout_ms = 1000  an unfinished command is dropped after this
  status_interval_ms = 0  send unsolicited status answers this often (0: never)
  negative_values = unsigned  how a negative value is answered: unsigned
                          (the 32-bit pattern, e.g. 4294867296) or minus (-100000)
  baud = 0                line speed in bits per second, 10 bits a byte (0: free)
Faults:
  no_answer = LIST        never send these answers (comma-separated): enter,
                          leave, id, ready, report, query, status, all, none
  cut_answers = no        send every answer in random pieces
  piece_gap_ms = 20       most time between two pieces
  noise = 0               up to this many noise bytes (letters, digits, blanks)
                          before every answer
  seed = 1                seed of the random pieces and noise
  drop_after = 0          drop the line after this many received bytes (0: never)
  usb_reenumerate_ms = 0  after ESC BEL L 0 the port disappears for this long and
                          comes back as a new device behind the same link
Times are milliseconds of system time: QTL_TIME_SCALE multiplies them.
)";
}

}  // namespace qtl::sim
