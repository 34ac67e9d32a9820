/*
 * Turns the TOML text of a plan into a Plan and a list of problems, each tied to a line. ReadPlan
 * makes one PlanReader, which parses the text, hands each top-level key to the reader for its
 * value, and then checks the order of the steps that were kept. The helpers for single values
 * report a bad value themselves and return nothing, so callers only decide whether to keep what
 * they are building. A problem does not end the reading unless the text fails to parse. Problems
 * gather in the order they are met, which need not be line order; SortPlanErrors and
 * FormatPlanError put them in shape for the user.
 */
#include "batch_plan.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>

namespace qtl::batch {

namespace {

// Words that fit after "not" in WrongType's message: parallel = "4" gives "parallel must be a
// whole number, not a text". The default covers TOML's date, time and date-time types.
std::string_view TypeName(toml::node_type type) {
    switch (type) {
        case toml::node_type::string:
            return "a text";
        case toml::node_type::integer:
            return "a whole number";
        case toml::node_type::floating_point:
            return "a number with a fraction";
        case toml::node_type::boolean:
            return "true or false";
        case toml::node_type::array:
            return "a list";
        case toml::node_type::table:
            return "a table";
        default:
            return "a date or time";
    }
}

// A region without a position gives 0, which callers use as the sign to fall back on the line of
// the enclosing item.
int LineOf(const toml::source_region& region) {
    return static_cast<int>(region.begin.line);
}

// Serves one text only: Read moves the gathered result out of the reader, so a second call would
// start from a moved-from state.
class PlanReader {
  public:
    explicit PlanReader(std::string source) : source_(std::move(source)) {}

    PlanReading Read(std::string_view text) {
        toml::table root;
        try {
            root = toml::parse(text, source_);
        } catch (const toml::parse_error& error) {
            // Only the parser's description goes into the message. The position travels as the
            // line, and FormatPlanError adds the file name.
            Error(LineOf(error.source()), std::string(error.description()));
            reading_.parsed = false;
            return std::move(reading_);
        }
        // Set as soon as the key is met, whatever its value, so that a malformed "printers" or
        // "steps" is not also reported as absent.
        bool sawPrinters = false;
        bool sawSteps = false;
        // A toml::table iterates in the order of its keys' names, not of the file, so nothing here
        // may depend on which key was written first.
        for (auto&& [key, node] : root) {
            const std::string name(key.str());
            const int line = LineOf(key.source());
            if (name == "printers") {
                sawPrinters = true;
                ReadPrinters(node, line);
            } else if (name == "parallel") {
                // A refused value leaves the plan's default in place, as an absent key does: here
                // no limit, below a stop at the first failure and 0 retries.
                if (const auto value = WholeNumber(node, name, line, 1, kMaxParallel)) {
                    reading_.plan.parallel = *value;
                }
            } else if (name == "stop_on_failure") {
                if (const auto value = Boolean(node, name, line)) {
                    reading_.plan.stopOnFailure = *value;
                }
            } else if (name == "retries") {
                if (const auto value = WholeNumber(node, name, line, 0, kMaxRetries)) {
                    reading_.plan.retries = *value;
                }
            } else if (name == "steps") {
                sawSteps = true;
                ReadSteps(node, line);
            } else {
                Error(line, "unknown key '" + name +
                                "' (the plan knows printers, parallel, stop_on_failure, retries "
                                "and [[steps]])");
            }
        }
        if (!sawPrinters) {
            Error(0,
                  "the plan names no printers: add printers = [\"NAME\", ...] or printers = "
                  "\"all\"");
        }
        if (!sawSteps) {
            Error(0, "the plan has no steps: add at least one [[steps]] table");
        }
        // Has to come after the loop, when the list of steps is complete.
        CheckStepOrder();
        return std::move(reading_);
    }

  private:
    void Error(int line, const std::string& message) { reading_.errors.push_back({line, message}); }

    void WrongType(const toml::node& node, const std::string& name, int line,
                   std::string_view wanted) {
        // The value's own line is preferred to the key's, since in a list over several lines the
        // wrong item can stand far below the key.
        const int at = LineOf(node.source()) > 0 ? LineOf(node.source()) : line;
        Error(at, name + " must be " + std::string(wanted) + ", not " +
                      std::string(TypeName(node.type())));
    }

    // Both bounds are allowed values: with 1 and 256, parallel = 256 is taken and parallel = 0 is
    // refused. A number with a fraction is a wrong type even when it is whole, so 2.0 is refused
    // too.
    std::optional<std::int64_t> WholeNumber(const toml::node& node, const std::string& name,
                                            int line, std::int64_t low, std::int64_t high) {
        const auto* value = node.as_integer();
        if (value == nullptr) {
            WrongType(node, name, line, "a whole number");
            return std::nullopt;
        }
        const std::int64_t number = value->get();
        if (number < low || number > high) {
            Error(line, name + " must lie between " + std::to_string(low) + " and " +
                            std::to_string(high) + ", not " + std::to_string(number));
            return std::nullopt;
        }
        return number;
    }

    std::optional<bool> Boolean(const toml::node& node, const std::string& name, int line) {
        if (const auto* value = node.as_boolean()) {
            return value->get();
        }
        WrongType(node, name, line, "true or false");
        return std::nullopt;
    }

    // Hands back only a text that is neither empty nor holds a zero character; every refusal has
    // already been reported when nothing is returned.
    std::optional<std::string> Text(const toml::node& node, const std::string& name, int line) {
        if (const auto* value = node.as_string()) {
            if (value->get().empty()) {
                Error(line, name + " must not be empty");
                return std::nullopt;
            }
            // TOML can write this character as an escape, and std::string keeps it, but a path
            // passed to the system as a C string would end there and name another file.
            if (value->get().find('\0') != std::string::npos) {
                Error(line, name + " must not hold a zero character");
                return std::nullopt;
            }
            return value->get();
        }
        WrongType(node, name, line, "a text");
        return std::nullopt;
    }

    void ReadPrinters(const toml::node& node, int line) {
        if (const auto* text = node.as_string()) {
            if (text->get() == "all") {
                reading_.plan.allPrinters = true;
            } else {
                Error(line,
                      "printers must be \"all\" or a list of printer names and { device = "
                      "\"PATH\" } tables, not the text \"" +
                          text->get() + "\"");
            }
            return;
        }
        const auto* list = node.as_array();
        if (list == nullptr) {
            WrongType(node, "printers", line, "\"all\" or a list");
            return;
        }
        if (list->empty()) {
            Error(line, "printers is an empty list: name at least one printer");
            return;
        }
        // Each item is judged by itself, so one bad entry does not hide problems in the entries
        // after it.
        for (const toml::node& item : *list) {
            const int itemLine = LineOf(item.source()) > 0 ? LineOf(item.source()) : line;
            if (item.is_string()) {
                if (const auto name = Text(item, "a printer's name", itemLine)) {
                    if (*name == "all") {
                        Error(itemLine, "\"all\" stands alone: printers = \"all\"");
                    } else {
                        // An entry has either a name or a device, the other stays empty; Text
                        // refuses empty values, so exactly one of the two is filled.
                        reading_.plan.printers.push_back({*name, "", itemLine});
                    }
                }
            } else if (const auto* table = item.as_table()) {
                ReadDevicePrinter(*table, itemLine);
            } else {
                WrongType(item, "each printer", itemLine,
                          "a printer's name or a { device = \"PATH\" } table");
            }
        }
    }

    void ReadDevicePrinter(const toml::table& table, int line) {
        std::optional<std::string> device;
        for (auto&& [key, value] : table) {
            const std::string name(key.str());
            if (name == "device") {
                device = Text(value, "device", line);
            } else {
                Error(line, "unknown key '" + name + "' in a printer (it takes device = \"PATH\")");
            }
        }
        // With keys in the table but no device, each key has already been reported, as unknown or
        // as a bad device value. Only an empty table still needs a message.
        if (!device) {
            if (table.empty()) {
                Error(line, "a printer table needs device = \"PATH\"");
            }
            return;
        }
        reading_.plan.printers.push_back({"", *device, line});
    }

    void ReadSteps(const toml::node& node, int line) {
        const auto* list = node.as_array();
        if (list == nullptr) {
            WrongType(node, "steps", line, "a list of [[steps]] tables");
            return;
        }
        // No return is needed here: the loop below has nothing to go through.
        if (list->empty()) {
            Error(line, "steps is an empty list: add at least one [[steps]] table");
        }
        for (const toml::node& item : *list) {
            const int stepLine = LineOf(item.source()) > 0 ? LineOf(item.source()) : line;
            if (const auto* table = item.as_table()) {
                ReadStep(*table, stepLine);
            } else {
                WrongType(item, "each step", stepLine, "a [[steps]] table");
            }
        }
    }

    struct ActionKey {
        std::string_view key;
        StepKind kind;
        bool takesFile;  // a file name, else true
    };

    // Reads one step and adds it to the plan only when all of it is sound. Checking goes on after
    // a problem so that the user sees the step's other mistakes in the same pass.
    void ReadStep(const toml::table& table, int line) {
        static constexpr std::array<ActionKey, 5> kActions{{
            {"version", StepKind::Version, false},
            {"download", StepKind::Download, true},
            {"settings_write", StepKind::SettingsWrite, true},
            {"settings_read", StepKind::SettingsRead, true},
            {"verify", StepKind::Verify, false},
        }};
        std::vector<std::string> actions;
        PlanStep step;
        step.line = line;
        // Once false it stays false; each later check can only take the step out, never bring it
        // back.
        bool usable = true;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            const int keyLine = LineOf(key.source()) > 0 ? LineOf(key.source()) : line;
            const auto action = std::find_if(kActions.begin(), kActions.end(),
                                             [&](const ActionKey& a) { return a.key == name; });
            if (action != kActions.end()) {
                // Noted before the value is checked, so that download = 5 is reported as a wrong
                // type and not also as a step without an action.
                actions.push_back(name);
                step.kind = action->kind;
                if (action->takesFile) {
                    const auto file = Text(node, name, keyLine);
                    usable = usable && file.has_value();
                    step.file = file.value_or("");
                } else {
                    const auto flag = Boolean(node, name, keyLine);
                    // An empty optional equals neither false nor true: a value of the wrong type,
                    // already reported by Boolean, skips this message but still makes the step
                    // unusable below.
                    if (flag == false) {
                        Error(keyLine, name + " = false makes no step: leave the step out");
                    }
                    usable = usable && flag == true;
                }
            } else if (name == "expect") {
                step.expect = Text(node, name, keyLine);
                if (step.expect && *step.expect != "verified" && *step.expect != "changed") {
                    Error(keyLine, "expect must be \"verified\" or \"changed\", not \"" +
                                       *step.expect + "\"");
                    usable = false;
                }
                // Covers the value that Text refused, for which the check above is skipped.
                usable = usable && step.expect.has_value();
            } else if (name == "ref") {
                step.reference = Text(node, name, keyLine);
                usable = usable && step.reference.has_value();
            } else {
                Error(keyLine, "unknown key '" + name +
                                   "' in a step (a step takes one of version, download, "
                                   "settings_write, settings_read, verify; download also expect, "
                                   "settings ref)");
                usable = false;
            }
        }
        if (actions.empty()) {
            Error(line,
                  "a step without an action: give one of version = true, download = "
                  "\"FILE\", settings_write = \"FILE\", settings_read = \"FILE\", verify = "
                  "true");
            return;
        }
        // The step's kind and file hold whichever action was read last, so a step with two actions
        // cannot be kept. The message names the first two in key order: verify and download are
        // told as "download and verify".
        if (actions.size() > 1) {
            Error(line, "one action per step, not " + actions[0] + " and " + actions[1] +
                            ": make a [[steps]] table for each");
            return;
        }
        // Has to wait until every key is read, because "expect" may be met before the action it
        // belongs to. From here on there is exactly one action, so actions[0] is the step's own.
        if (step.expect && step.kind != StepKind::Download) {
            Error(line, "expect belongs to a download step, not to " + actions[0]);
            usable = false;
        }
        if (step.reference && step.kind != StepKind::SettingsWrite &&
            step.kind != StepKind::SettingsRead) {
            Error(line, "ref belongs to a settings step, not to " + actions[0]);
            usable = false;
        }
        if (usable) {
            reading_.plan.steps.push_back(std::move(step));
        }
    }

    // A verify step compares with what the downloads before it loaded.
    void CheckStepOrder() {
        // Never reset, so one download is enough for every verify step after it: download,
        // version, verify, verify passes, while verify, download is reported at the verify step's
        // line.
        bool downloadSeen = false;
        for (const PlanStep& step : reading_.plan.steps) {
            if (step.kind == StepKind::Download) {
                downloadSeen = true;
            } else if (step.kind == StepKind::Verify && !downloadSeen) {
                Error(step.line,
                      "verify compares the printer's identifiers with the downloads before it, "
                      "and no download comes before it: move it after a download step or use "
                      "version = true");
            }
        }
    }

    // Handed to the TOML parser as the name of its source; the problems gathered here carry only
    // their line.
    std::string source_;
    PlanReading reading_;
};

}  // namespace

std::string_view StepName(StepKind kind) {
    switch (kind) {
        case StepKind::Version:
            return "version";
        case StepKind::Download:
            return "download";
        case StepKind::SettingsWrite:
            return "settings write";
        case StepKind::SettingsRead:
            return "settings read";
        case StepKind::Verify:
            return "verify";
    }
    // Reached only by a value outside the enumeration. Without a default in the switch, a compiler
    // can warn when a new kind is not handled.
    return "step";
}

std::string FormatPlanError(const std::string& source, const PlanError& error) {
    return error.line > 0 ? source + ":" + std::to_string(error.line) + ": " + error.message
                          : source + ": " + error.message;
}

void SortPlanErrors(std::vector<PlanError>& errors) {
    std::stable_sort(errors.begin(), errors.end(),
                     [](const PlanError& a, const PlanError& b) { return a.line < b.line; });
}

PlanReading ReadPlan(std::string_view text, const std::string& source) {
    return PlanReader(source).Read(text);
}

}  // namespace qtl::batch
