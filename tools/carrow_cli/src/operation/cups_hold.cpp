/*
 * Puts print queues into words, as JSON objects and as one line of text, and holds the queues of
 * the command's printer while an operation runs. CupsQueueHold::Begin looks up the printer's
 * device, hands it to a NodeQueueHold and reports the outcome to the JSON object and the terminal.
 * The hold is kept in hold_, so its life is tied to that of the CupsQueueHold object. Queues left
 * paused by an earlier run are dealt with apart from this, by a free function that needs no
 * printer.
 */
#include "cups_hold.h"

#include <cstdio>

#include "qtl/spooler.h"
#include "qtl/text.h"

namespace carrow_cli {

using qtl::json::JsonObject;

using qtlops::QuotedQueueNames;

std::vector<JsonObject> QueuesJson(const std::vector<qtl::cups::Queue>& queues) {
    std::vector<JsonObject> entries;
    for (const qtl::cups::Queue& queue : queues) {
        JsonObject entry;
        entry.Text("name", queue.name)
            .Text("device_uri", queue.deviceUri)
            .Text("state", std::string(qtl::cups::StateText(queue.state)))
            .Bool("accepting", queue.accepting);
        entry.TextOrNull("state_message", queue.stateMessage);
        entries.push_back(entry);
    }
    return entries;
}

std::string QueuesText(const std::vector<qtl::cups::Queue>& queues) {
    if (queues.empty()) {
        return "none";
    }
    std::string text;
    for (const qtl::cups::Queue& queue : queues) {
        if (!text.empty()) {
            text += ", ";
        }
        text += "\"" + queue.name + "\" (" + std::string(qtl::cups::StateText(queue.state));
        // The message is shown only for a stopped queue, while the JSON form passes it on for
        // every state. A stopped queue with the message "jam" that also rejects jobs ends in ":
        // jam, rejecting jobs)".
        if (queue.state == qtl::cups::QueueState::Stopped && !queue.stateMessage.empty()) {
            text += ": " + queue.stateMessage;
        }
        if (!queue.accepting) {
            text += ", rejecting jobs";
        }
        text += ")";
    }
    return text;
}

void FinishLeftQueueHolds(const CommandLine& line) {
    // Either front end may have left them paused.
    const std::string text = qtlops::LeftQueueHoldsText(qtlops::FinishLeftQueueHolds());
    // The clean-up has already run at this point, whatever the options; --json and --quiet only
    // keep its sentence off the terminal.
    if (!text.empty() && !line.json && !line.quiet) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

Status CupsQueueHold::Begin(const CommandLine& line, CommandReport& report,
                            const std::u16string& printer) {
    // hold_ stays empty on this path. The null tells a reader of the JSON that no hold was tried,
    // unlike the array that is written after an attempt.
    if (line.ignoreCups) {
        report.json().Null("print_queues_held");
        return {};
    }
    const auto entry = qtl::spooler::FindPrinter(printer);
    // A printer that is not found is no failure here: the hold gets an empty device path and its
    // result decides. The callback keeps a reference to `report`, so the report must live as long
    // as the hold may call it. The last argument is false with --no-wait.
    hold_.emplace(
        entry ? qtl::Utf16ToUtf8(entry->device) : std::string(),
        [&report](const std::string& message) { report.Status(message + "\n"); }, !line.noWait);
    const qtl::cups::HoldResult result = hold_->HoldQueues();
    // True asks for the queues that this hold paused, false for those that were paused before it
    // and stay so.
    const std::vector<std::string> paused = hold_->QueueNames(true);
    const std::vector<std::string> left = hold_->QueueNames(false);
    std::vector<JsonObject> held;
    for (const std::string& name : paused) {
        held.push_back(JsonObject().Text("name", name));
    }
    // Written before the result is examined, so the JSON object names the paused queues even when
    // the command then fails.
    report.json().Array("print_queues_held", held);
    switch (result) {
        case qtl::cups::HoldResult::Held:
            break;
        case qtl::cups::HoldResult::NotAllowed:
            return Failure{
                kExitFailure,
                hold_->Message() +
                    "\nNothing was sent to the printer. Ask an administrator for the right to "
                    "pause print queues, or run the command again with --ignore-cups to go on "
                    "without holding the queue (a print job that starts meanwhile then writes "
                    "into the printer during the operation)."};
        // The three results share one exit status, but only Failed gets the added advice; for Busy
        // and TimedOut the hold's own message stands alone.
        case qtl::cups::HoldResult::Busy:
        case qtl::cups::HoldResult::TimedOut:
        case qtl::cups::HoldResult::Failed:
            return Failure{kExitFailure,
                           hold_->Message() + (result == qtl::cups::HoldResult::Failed
                                                   ? "\nNothing was sent to the printer. Run the "
                                                     "command again, or add --ignore-cups to go "
                                                     "on without holding the print queue."
                                                   : "")};
    }
    if (!paused.empty()) {
        report.Status("The print queue(s) " + QuotedQueueNames(paused) +
                      " on this printer are held (paused: \"" + qtl::cups::kHoldReason +
                      "\") until the operation ends.\n");
    }
    if (!left.empty()) {
        report.Status("The print queue(s) " + QuotedQueueNames(left) +
                      " on this printer are paused already and stay so.\n");
    }
    return {};
}

}  // namespace carrow_cli
