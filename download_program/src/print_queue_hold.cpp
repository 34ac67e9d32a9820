/*
 * Pauses the print queues of one printer node for an operation and publishes their names for the
 * status line. Hold() either records a refusal or sets the note, and Release() ends the hold and
 * empties the note again. The note is one text for the whole program, guarded by noteMutex because
 * Hold() can run on a worker thread while the dialog's thread reads it.
 */
#include "print_queue_hold.h"

#include <mutex>

#include "qtl/devices/node_identity.h"
#include "qtl/text.h"

namespace qtlloader {

namespace {

std::mutex noteMutex;
std::u16string note;

void SetNote(std::u16string text) {
    std::lock_guard lock(noteMutex);
    note = std::move(text);
}

// The message as a sentence of its own: its first letter in upper case.
std::string Sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

}  // namespace

bool PrintQueueHold::Hold(const std::string& deviceNode, const std::function<void()>& waiting) {
    refusal_.clear();
    // An unknown node holds nothing and lets the operation go ahead.
    if (deviceNode.empty()) {
        return true;
    }
    const qtl::cups::NodeIdentity node = qtl::devices::IdentityOfDevice(deviceNode);
    qtl::cups::HoldOptions options;
    options.waiting = [&waiting](const std::string&) {
        if (waiting) {
            waiting();
        }
    };
    const qtl::cups::HoldResult result = hold_.Hold(node, options);
    switch (result) {
        case qtl::cups::HoldResult::Held:
            break;
        case qtl::cups::HoldResult::NotAllowed:
            refusal_ = Sentence(hold_.Message()) +
                       "\n\nAsk an administrator for the right to pause print queues, or pause "
                       "the queue before the operation (a queue paused before stays paused).";
            return false;
        default:
            refusal_ = Sentence(hold_.Message());
            return false;
    }
    std::string names;
    for (const qtl::cups::HeldQueue& queue : hold_.Queues()) {
        // Queues that were already paused are left out; "office" and "lab" paused here give
        // "office", "lab".
        if (queue.pausedHere) {
            names += (names.empty() ? "\"" : ", \"") + queue.name + "\"";
        }
    }
    if (!names.empty()) {
        SetNote(qtl::Utf8ToUtf16("  [print queue " + names + " held]"));
        noted_ = true;
    }
    return true;
}

void PrintQueueHold::Release() {
    hold_.Release();
    // Only an object that set the shared note clears it.
    if (noted_) {
        SetNote({});
        noted_ = false;
    }
}

std::u16string HeldQueueNote() {
    std::lock_guard lock(noteMutex);
    return note;
}

}  // namespace qtlloader
