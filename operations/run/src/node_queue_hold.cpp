#include "node_queue_hold.h"

#include <mutex>

#include "qtl/devices/node_identity.h"
#include "qtl/text.h"

namespace qtlops {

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

bool NodeQueueHold::Hold(const std::u16string& /*printer: the node says it*/,
                         std::string& refusal) {
    if (node_.empty()) {
        return true;
    }
    const qtl::cups::NodeIdentity node = qtl::devices::IdentityOfDevice(node_);
    qtl::cups::HoldOptions options;
    options.waiting = [this](const std::string&) {
        if (waiting_) {
            waiting_();
        }
    };
    switch (hold_.Hold(node, options)) {
        case qtl::cups::HoldResult::Held:
            break;
        case qtl::cups::HoldResult::NotAllowed:
            refusal = Sentence(hold_.Message()) +
                      "\n\nAsk an administrator for the right to pause print queues, or pause "
                      "the queue before the operation (a queue paused before stays paused).";
            return false;
        default:
            refusal = Sentence(hold_.Message());
            return false;
    }
    std::string names;
    for (const qtl::cups::HeldQueue& queue : hold_.Queues()) {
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

void NodeQueueHold::Release() {
    hold_.Release();
    if (noted_) {
        SetNote({});
        noted_ = false;
    }
}

std::u16string HeldQueueNote() {
    std::lock_guard lock(noteMutex);
    return note;
}

}  // namespace qtlops
