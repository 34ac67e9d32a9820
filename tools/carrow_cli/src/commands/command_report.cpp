/*
 * Gathers what one command has to say and delivers it as text, as a JSON object or as a history
 * record. Members collect in json_ and times_ while the command runs, and nothing of them is
 * printed until PrintJson or BeginJsonArray. Fail, Finish, FinishShort and Succeed each end the
 * command: they print any failure text first, then the JSON object, then write the history record,
 * and return the exit status. Standard output is flushed before failure text goes to standard
 * error, so the two keep their order on a shared terminal.
 */
#include "command_report.h"

#include <cmath>

#include "qtl/history/station.h"
#include "qtl/time_scale.h"
#include "qtl/visible_text.h"
#include "result_report.h"
#include "shown_text.h"
#include "store_history.h"

namespace carrow_cli {

using qtlops::ModuleIdentifiers;

using qtl::json::JsonObject;
using qtl::json::JsonString;

namespace {

// Labels are padded or cut to this width, so the extensions line up: "Firmware" (8 characters)
// gets two blanks.
constexpr int kLabelWidth = 10;

// NaN, infinite, zero and negative times all give 0, because llround has no usable result for the
// first two. Halves round away from zero: 12.5 gives 13.
std::int64_t WholeMilliseconds(double ms) {
    return std::isfinite(ms) && ms > 0 ? static_cast<std::int64_t>(std::llround(ms)) : 0;
}

}  // namespace

// An empty identifier becomes null instead of being left out, so the object has the same keys
// whatever the printer reported. byKind and kModuleTypes share one index order.
JsonObject IdentifiersJson(const ModuleIdentifiers& identifiers) {
    JsonObject object;
    for (std::size_t i = 0; i < carrow::kModuleTypeCount; ++i) {
        if (identifiers.byKind[i].empty()) {
            object.Null(carrow::kModuleTypes[i].key);
        } else {
            object.Text(carrow::kModuleTypes[i].key, identifiers.byKind[i]);
        }
    }
    return object;
}

std::string IdentifiersTable(const ModuleIdentifiers& identifiers) {
    std::string table;
    for (std::size_t i = 0; i < carrow::kModuleTypeCount; ++i) {
        std::string label(carrow::kModuleTypes[i].label);
        label.resize(kLabelWidth, ' ');
        table += "  " + label + " (" + std::string(carrow::kModuleTypes[i].extension) + ")  " +
                 (identifiers.byKind[i].empty() ? "-" : Shown(identifiers.byKind[i])) + "\n";
    }
    return table;
}

CommandReport::CommandReport(const CommandLine& line)
    : line_(line),
      startedWallMs_(history::WallClockMs()),
      startedSteady_(std::chrono::steady_clock::now()) {
    // "carrow settings read" gives "settings read".
    const std::string name = CommandName(line.command);
    const std::size_t blank = name.find(' ');
    json_.Text("command", blank == std::string::npos ? name : name.substr(blank + 1));
}

// The scale is applied before rounding, so the rounding error is not multiplied: 150.4 ms at a
// time scale of 2 gives 301, not 300.
void CommandReport::StepTime(std::string_view name, double milliseconds) {
    times_.Number(name, WholeMilliseconds(milliseconds * qtl::TimeScale()));
}

// The steady clock keeps the duration right when the wall clock is set during the run. The cast
// cuts off fractions: 1999.9 ms gives 1999.
std::int64_t CommandReport::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 startedSteady_)
        .count();
}

// A second call replaces the earlier record. The reference stays valid only until then or until
// WriteHistory drops the record.
history::Record& CommandReport::Record(std::string_view operation) {
    record_.emplace();
    record_->operation = operation;
    return *record_;
}

void CommandReport::WriteHistory(int exitStatus, const std::string& error) {
    if (!record_) {
        return;
    }
    history::Record& record = *record_;
    record.exitStatus = exitStatus;
    record.error = error;
    record.startedMs = startedWallMs_;
    record.finishedMs = history::WallClockMs();
    record.elapsedMs = ElapsedMs();
    const qtlops::KeptRecord kept = qtlops::KeepRecord(record, logSource_);
    // Gives each line of the warnings its own prefix. For "a\nb" the first pass prints "a" and
    // moves start to 2; the second finds no line break, prints "b" and sets start to the size,
    // which ends the loop. A final line break adds no empty warning.
    for (std::size_t start = 0; start < kept.warnings.size();) {
        const std::size_t end = kept.warnings.find('\n', start);
        std::fprintf(stderr, "carrow: warning: %s\n",
                     kept.warnings.substr(start, end - start).c_str());
        start = end == std::string::npos ? kept.warnings.size() : end + 1;
    }
    if (!kept.recorded) {
        std::fputs(
            "The operation itself is not affected; make the state folder writable (or set "
            "XDG_STATE_HOME to a folder you may write) to keep a history.\n",
            stderr);
    }
    std::fflush(stderr);
    // Without a record the next WriteHistory returns at once, so one operation is not written
    // twice.
    record_.reset();
}

void CommandReport::Result(const std::string& text) {
    if (line_.json) {
        return;
    }
    std::fputs(qtl::VisibleLines(text).c_str(), stdout);
    std::fflush(stdout);
}

void CommandReport::Status(const std::string& text) {
    if (line_.json || line_.quiet) {
        return;
    }
    std::fputs(qtl::VisibleLines(text).c_str(), stderr);
    std::fflush(stderr);
}

void CommandReport::Hint(const std::string& text) {
    Status(text);
}

void CommandReport::PrintJson(bool success, int exitStatus) {
    if (!line_.json) {
        return;
    }
    // The closing members go into copies, so json_ and times_ stay as the command left them.
    JsonObject times = times_;
    // Every time in one clock: the wall clock, real milliseconds.
    times.Text("started", history::UtcTimeOfMs(startedWallMs_))
        .Text("finished", history::UtcTimeOfMs(history::WallClockMs()))
        .Number("elapsed_ms", ElapsedMs())
        .Decimal("time_scale", qtl::TimeScale());
    JsonObject out = json_;
    out.Bool("success", success).Number("exit_status", exitStatus).Object("times", times);
    // "success", "exit_status" and "times" are always in the object by now, so the comma after "]"
    // is always followed by a member.
    if (arrayOpen_) {
        // The members after the array: the object's text without its "{".
        std::printf("],%s\n", out.Serialize().substr(1).c_str());
    } else {
        std::printf("%s\n", out.Serialize().c_str());
    }
    std::fflush(stdout);
}

void CommandReport::BeginJsonArray(std::string_view key) {
    if (!line_.json) {
        return;
    }
    // Prints the members so far as an object left open. A head of one character is a bare "{" and
    // takes no comma before the key.
    std::string head = json_.Serialize();
    head.pop_back();  // its "}"
    std::printf("%s%s%s:[", head.c_str(), head.size() > 1 ? "," : "", JsonString(key).c_str());
    // The members printed above must not appear again at the end; those added from here on follow
    // the array.
    json_ = JsonObject();
    arrayOpen_ = true;
}

void CommandReport::JsonArrayItem(std::string_view json) {
    if (!arrayOpen_) {
        return;
    }
    if (!arrayEmpty_) {
        std::fputc(',', stdout);
    }
    // The item is written as it stands, so it must already be valid JSON. The length is passed
    // because a string_view need not end in a zero byte.
    std::fwrite(json.data(), 1, json.size(), stdout);
    arrayEmpty_ = false;
}

int CommandReport::Fail(int exitStatus, const std::string& message) {
    // After CompareExitStatus(2), a failure given as 1 ends with 2; a status of 0 passes
    // unchanged.
    exitStatus = FailureStatus(exitStatus);
    std::fflush(stdout);
    std::fprintf(stderr, "carrow: %s\n", qtl::VisibleLines(message).c_str());
    std::fflush(stderr);
    json_.Null("result").Text("error", message);
    PrintJson(false, exitStatus);
    WriteHistory(exitStatus, message);
    return exitStatus;
}

// device_ and printer_ feed the explanation, so NameDevice and NamePrinter have to be called
// before this.
int CommandReport::Finish(DWORD code, const std::string& what, const std::string& note) {
    const qtlloader::CommandLineResult result =
        qtlloader::ExplainCommandLineResult(code, device_, printer_);
    const qtlloader::ResultExplanation& text = result.text;
    if (!result.portHolder.empty()) {
        json_.Text("port_holder", result.portHolder);
    }
    if (!result.claimHolder.empty()) {
        json_.Text("claim_holder", result.claimHolder);
    }
    if (result.monitorEnded) {
        json_.Bool("monitor_ended", true);
    }
    ResultJson(code, text);
    if (code == 0) {
        // A comparison that found a difference still succeeded; the
        // history keeps it as a success.
        PrintJson(true, successStatus_);
        WriteHistory(kExitSuccess, {});
        return successStatus_;
    }
    const std::string& missing = result.missingNode;
    // Advice about a missing node takes the place of the general next step, both here and in the
    // message below.
    json_.Text("next_step", missing.empty() ? text.nextStep : missing);
    std::fflush(stdout);
    std::string message =
        "carrow: " + what + " failed with " + result.sentence +
        (missing.empty() ? "\nWhat to do: " + text.nextStep + "." : "\n" + missing);
    if (!result.accessAdvice.empty()) {
        json_.Text("access_advice", result.accessAdvice);
        message += "\n" + result.accessAdvice;
    }
    if (!note.empty()) {
        message += "\n" + note;
    }
    std::fprintf(stderr, "%s\n", qtl::VisibleLines(message).c_str());
    std::fflush(stderr);
    const int exitStatus = FailureStatus(kExitFailure);
    PrintJson(false, exitStatus);
    // The history gets one short sentence; the advice and the note stay on standard error.
    WriteHistory(exitStatus, what + " failed with " + qtlloader::ResultSentence(code));
    return exitStatus;
}

// Also copies the code into the history record, so it must run before WriteHistory, which drops
// that record.
void CommandReport::ResultJson(DWORD code, const qtlloader::ResultExplanation& text) {
    json_.Number("result", code).Text("result_hex", text.hex);
    if (text.name.empty()) {
        json_.Null("result_name");
    } else {
        json_.Text("result_name", text.name);
    }
    json_.Text("meaning", text.meaning);
    if (record_) {
        record_->result = code;
    }
}

int CommandReport::FinishShort(DWORD code, int exitStatus, const std::string& message) {
    exitStatus = FailureStatus(exitStatus);
    // The JSON object can hold a "result" of 0 together with "success" false: the call worked, but
    // the command did not reach its goal.
    ResultJson(code, qtlloader::ExplainResult(code, qtlloader::Audience::CommandLine));
    json_.Text("error", message);
    std::fflush(stdout);
    std::fprintf(stderr, "carrow: %s\n", qtl::VisibleLines(message).c_str());
    std::fflush(stderr);
    PrintJson(false, exitStatus);
    WriteHistory(exitStatus, message);
    return exitStatus;
}

int CommandReport::Succeed() {
    PrintJson(true, kExitSuccess);
    WriteHistory(kExitSuccess, {});
    return kExitSuccess;
}

}  // namespace carrow_cli
