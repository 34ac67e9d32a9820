/*
 * Turns a worker's exit status and JSON output into the outcome of a step. JudgeStep parses the
 * output and picks the rule for the kind of step. A passed download stores the identifier its
 * module should now have, and a later verify step compares the printer's report with those, so one
 * printer's steps must be judged in the order they ran, with the same `expected`. For a download
 * cut short by the monitor's end, MarkMonitorEnded writes the outcome first, and JudgeRecheck or
 * RecheckNotRun then builds on its message.
 */
#include "batch_step.h"

#include "download_verdict.h"
#include "json_reader.h"
#include "worker_program.h"

namespace qtl::batch {

using qtlops::ModuleIndexOf;

using qtl::json::JsonValue;
using qtl::json::ReadJson;

namespace {

// RPC_S_SERVER_UNAVAILABLE: nothing listened at the monitor's socket.
constexpr double kMonitorUnreachedResult = 1722;

// A missing member and one that is not a string both give an empty text, which the callers treat
// as absent.
std::string TextMember(const JsonValue& object, std::string_view name) {
    const JsonValue* member = object.Find(name);
    return member != nullptr && member->kind == JsonValue::Kind::String ? member->text
                                                                        : std::string();
}

// The worker's own account of a failure: its message, else its exit status.
std::string WorkerFailure(std::string_view worker, const JsonValue* object, int exitStatus) {
    // Null when the output was not a JSON object; then only the exit status can speak.
    if (object != nullptr) {
        std::string error = TextMember(*object, "error");
        // The first line says what went wrong; the rest is advice for one printer.
        if (const std::size_t end = error.find('\n'); end != std::string::npos) {
            error.erase(end);
        }
        if (!error.empty()) {
            return error;
        }
        // A failed library call: its result and what it means.
        const std::string name = TextMember(*object, "result_name");
        // The hex text decides whether this form is used; the other two are optional. With "0x5",
        // "NAME" and "why" the message is "result 0x5 NAME: why", with the hex alone just "result
        // 0x5".
        const std::string hex = TextMember(*object, "result_hex");
        const std::string meaning = TextMember(*object, "meaning");
        if (!hex.empty()) {
            return "result " + hex + (name.empty() ? "" : " " + name) +
                   (meaning.empty() ? "" : ": " + meaning);
        }
    }
    // Worker::Reap reports death by a signal as 128 plus its number, so 137 reads as signal 9.
    if (exitStatus > 128) {
        return std::string(worker) + " ended by signal " + std::to_string(exitStatus - 128);
    }
    return std::string(worker) + " ended with exit status " + std::to_string(exitStatus) +
           " (see " + WorkerOutputFile(worker) + " in the printer's folder)";
}

// Passes only when the worker succeeded and the plan's expectation holds. Each failure returns
// before `expected` is touched, so a failed download leaves what an earlier one stored.
StepOutcome JudgeDownload(std::string_view worker, const ResolvedStep& step, int exitStatus,
                          const JsonValue* object, ExpectedIdentifiers& expected) {
    StepOutcome outcome;
    outcome.exitStatus = exitStatus;
    outcome.verdict = object != nullptr ? TextMember(*object, "verdict") : "";
    if (outcome.verdict.empty()) {
        outcome.verdict = "failed";
    }
    if (exitStatus != 0 || object == nullptr) {
        outcome.message = WorkerFailure(worker, object, exitStatus);
        return outcome;
    }
    // Only "verified" and "changed" ask for more than a successful worker; with another
    // expectation the verdict is passed on without being checked.
    if (step.expect == "verified" && outcome.verdict != "verified") {
        outcome.message = "the verdict is " + outcome.verdict + ", the plan expects verified";
        return outcome;
    }
    if (step.expect == "changed") {
        const JsonValue* changed = object->Find("changed");
        // A member that is missing or not a boolean counts as not changed, so the plan's demand is
        // met only by a plain true.
        if (changed == nullptr || changed->kind != JsonValue::Kind::Bool || !changed->boolean) {
            outcome.message = "the module's identifier did not change, the plan expects changed";
            return outcome;
        }
    }
    // A type without a module gives an index outside `expected` and stores nothing. The step's own
    // record goes before what the worker read back; an empty text here means that JudgeVerify will
    // skip the module.
    const std::size_t module = ModuleIndexOf(step.type);
    if (module < expected.size()) {
        expected[module] = step.record ? *step.record : TextMember(*object, "identifier_after");
    }
    outcome.passed = true;
    return outcome;
}

StepOutcome JudgeVerify(std::string_view worker, int exitStatus, const JsonValue* object,
                        const ExpectedIdentifiers& expected) {
    StepOutcome outcome;
    outcome.exitStatus = exitStatus;
    if (exitStatus != 0 || object == nullptr) {
        outcome.verdict = "failed";
        outcome.message = WorkerFailure(worker, object, exitStatus);
        return outcome;
    }
    const std::string reported = TextMember(*object, "identifiers_text");
    std::string differences;
    // `expected` and carrow::kModuleTypes share one index, so their order must agree. The loop
    // goes through all modules, so that the message names every difference and not just the first.
    for (std::size_t module = 0; module < expected.size(); ++module) {
        // Nothing is known of this module, so it is not compared. When no module has an
        // expectation, the step passes with a successful worker.
        if (expected[module].empty()) {
            continue;
        }
        const std::string now =
            carrow_verdict::IdentifierOfType(reported, carrow::kModuleTypes[module].extension);
        if (now != expected[module]) {
            differences += std::string(differences.empty() ? "" : "; ") +
                           std::string(carrow::kModuleTypes[module].label) + ": expected " +
                           expected[module] + ", the printer reports " +
                           (now.empty() ? std::string("none") : now);
        }
    }
    // No text of differences means that all compared identifiers were equal. A module the printer
    // does not report is a difference too, shown as "none".
    outcome.passed = differences.empty();
    outcome.verdict = outcome.passed ? "verified" : "mismatch";
    outcome.message = differences;
    return outcome;
}

}  // namespace

StepOutcome JudgeStep(std::string_view worker, const ResolvedStep& step, int exitStatus,
                      const std::string& output, ExpectedIdentifiers& expected) {
    // The command prints one JSON object; anything else means it ended early.
    const std::optional<JsonValue> object = ReadJson(output);
    // Points into `object`, which must live until the judging is done. An array or a bare value is
    // treated like unreadable output.
    const JsonValue* json = object && object->kind == JsonValue::Kind::Object ? &*object : nullptr;
    if (step.kind == StepKind::Download) {
        return JudgeDownload(worker, step, exitStatus, json, expected);
    }
    if (step.kind == StepKind::Verify) {
        return JudgeVerify(worker, exitStatus, json, expected);
    }
    // Other kinds of step are judged by the exit status alone.
    StepOutcome outcome;
    outcome.exitStatus = exitStatus;
    outcome.passed = exitStatus == 0;
    if (!outcome.passed) {
        outcome.message = WorkerFailure(worker, json, exitStatus);
    }
    return outcome;
}

// Tells a download that did not reach the monitor from one that lost it midway; FinishStep
// rechecks only the second. Output that cannot be read gives false, so a worker that broke off
// early is not taken for the first kind.
bool MonitorWasUnreached(const std::string& output) {
    const std::optional<JsonValue> object = ReadJson(output);
    if (!object || object->kind != JsonValue::Kind::Object) {
        return false;
    }
    const JsonValue* result = object->Find("result");
    return result != nullptr && result->kind == JsonValue::Kind::Number &&
           result->number == kMonitorUnreachedResult;
}

// Replaces the worker's message but keeps its exit status. Load mode is assumed until a version
// query has succeeded.
void MarkMonitorEnded(StepOutcome& outcome, bool allSent) {
    outcome.passed = false;
    outcome.verdict = "failed";
    outcome.monitorEnded = true;
    outcome.allDataSent = allSent;
    outcome.mayBeInLoadMode = true;
    outcome.message = std::string("the port monitor (qtl-monitor) ended during the download, ") +
                      (allSent ? "after all the file's data had been sent"
                               : "before all the file's data had been sent");
}

// `outcome` comes in as the failed download and is changed in place. It becomes a pass only when
// the printer now reports exactly the identifier the file carries.
void JudgeRecheck(std::string_view worker, const ResolvedStep& step, int exitStatus,
                  const std::string& output, StepOutcome& outcome, ExpectedIdentifiers& expected) {
    const std::optional<JsonValue> object = ReadJson(output);
    const JsonValue* json = object && object->kind == JsonValue::Kind::Object ? &*object : nullptr;
    if (exitStatus != 0 || json == nullptr) {
        RecheckNotRun(outcome, "the identifiers could not be read again (" +
                                   WorkerFailure(worker, json, exitStatus) + ")");
        return;
    }
    // The version query ended with the leave command.
    outcome.mayBeInLoadMode = false;
    const std::size_t module = ModuleIndexOf(step.type);
    const std::string now = module < expected.size() ? carrow_verdict::IdentifierOfType(
                                                           TextMember(*json, "identifiers_text"),
                                                           carrow::kModuleTypes[module].extension)
                                                     : std::string();
    // Without a record in the file there is nothing to compare with, so the download stays failed
    // even if the printer answers.
    if (step.record && !now.empty() && now == *step.record) {
        outcome.passed = true;
        outcome.verdict = "verified";
        // The note takes over the account of the monitor's end, so it must be built before the
        // message is cleared.
        outcome.note = outcome.message +
                       "; read again through a new port monitor, the printer reports the file's "
                       "identifier " +
                       now + ": it took the file";
        outcome.message.clear();
        // The index is in range here: `now` can be non-empty only when module < expected.size(). A
        // later verify step then expects this identifier.
        expected[module] = *step.record;
        return;
    }
    const std::string shown = now.empty() ? std::string("no identifier") : now;
    // The outcome stays failed, but the load mode flag was already cleared, because the query
    // itself went through.
    outcome.message += step.record ? "; read again, the printer reports " + shown +
                                         ", not the file's " + *step.record
                                   : "; read again, the printer reports " + shown +
                                         ", and the file carries no identifier to compare with";
}

// Adds to a message that is already there, hence the leading semicolon, and leaves `passed` as it
// was.
void RecheckNotRun(StepOutcome& outcome, const std::string& why) {
    outcome.mayBeInLoadMode = true;
    outcome.message += "; " + why +
                       ": the printer may still be in its load mode (switch it off and on before "
                       "the next try)";
}

}  // namespace qtl::batch
