/*
 * Wraps the print server's queue hold for one device node and makes it visible to the whole
 * process through two globals, the running hold's pointer and the status line's note. HoldQueues
 * sets the pointer, pauses the queues and then sets the note; Release resumes the queues first and
 * clears both afterwards. Hold only translates the result of HoldQueues into a yes or a refusal
 * text. Each global has room for one hold, so a second one at the same time would replace the
 * first one's entry.
 */
#include "node_queue_hold.h"

#include <atomic>
#include <mutex>

#include "qtl/devices/node_identity.h"
#include "qtl/text.h"
#include "qtl/visible_text.h"

namespace qtlops {

namespace {

// Guards note; HeldQueueNote returns a copy made under this lock, so a reader never holds on to
// text that SetNote is replacing.
std::mutex noteMutex;
std::u16string note;

// The hold that is held now, for ReleaseRunningQueueHold.
std::atomic<NodeQueueHold*> runningHold{nullptr};

void SetNote(std::u16string text) {
    std::lock_guard lock(noteMutex);
    note = std::move(text);
}

// The message as a sentence of its own: its first letter in upper case.
std::string Sentence(std::string text) {
    // Only ASCII a to z changes: "busy" becomes "Busy", while empty text or a leading digit stays
    // as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

}  // namespace

NodeQueueHold::NodeQueueHold(std::string deviceNode, std::function<void()> waiting)
    : node_(std::move(deviceNode)) {
    // An empty callback is not wrapped, since the lambda would make waiting_ look set and then
    // throw std::bad_function_call when called.
    if (waiting) {
        waiting_ = [waiting = std::move(waiting)](const std::string&) { waiting(); };
    }
}

NodeQueueHold::NodeQueueHold(std::string deviceNode,
                             std::function<void(const std::string&)> waiting, bool waitForJob)
    : node_(std::move(deviceNode)), waiting_(std::move(waiting)), waitForJob_(waitForJob) {}

qtl::cups::HoldResult NodeQueueHold::HoldQueues() {
    // Leaves before runningHold is set, so an empty node counts as success without registering
    // anything.
    if (node_.empty()) {
        return qtl::cups::HoldResult::Held;
    }
    qtl::cups::HoldOptions options;
    options.waitForJob = waitForJob_;
    options.waiting = [this](const std::string& message) {
        if (waiting_) {
            waiting_(message);
        }
    };
    // Known before the wait for a print job, which a second Ctrl-C may end.
    runningHold.store(this);
    // The identity goes in as a callable, so the device lookup happens when the hold asks for it.
    // A refusal leaves runningHold set until Release runs, at the latest from the destructor.
    const qtl::cups::HoldResult result =
        hold_.Hold([this] { return qtl::devices::IdentityOfDevice(node_); }, options);
    if (result == qtl::cups::HoldResult::Held) {
        // Queues that were paused before do not count, so if there are only those, the note stays
        // unset. noted_ remembers that this object wrote the note, so that Release does not clear
        // one it never set.
        if (const std::string names = QuotedQueueNames(QueueNames(true)); !names.empty()) {
            SetNote(qtl::Utf8ToUtf16("  [print queue " + names + " held]"));
            noted_ = true;
        }
    }
    return result;
}

std::vector<std::string> NodeQueueHold::QueueNames(bool pausedHere) const {
    std::vector<std::string> names;
    for (const qtl::cups::HeldQueue& queue : hold_.Queues()) {
        if (queue.pausedHere == pausedHere) {
            names.push_back(queue.name);
        }
    }
    return names;
}

bool NodeQueueHold::Hold(const std::u16string& /*printer: the node says it*/,
                         std::string& refusal) {
    switch (HoldQueues()) {
        case qtl::cups::HoldResult::Held:
            return true;
        case qtl::cups::HoldResult::NotAllowed:
            refusal = Sentence(hold_.Message()) +
                      "\n\nAsk an administrator for the right to pause print queues, or pause "
                      "the queue before the operation (a queue paused before stays paused).";
            return false;
        default:
            refusal = Sentence(hold_.Message());
            return false;
    }
}

void NodeQueueHold::Release() {
    hold_.Release();
    NodeQueueHold* self = this;
    // Clears the pointer only while it still names this object; a hold registered later keeps its
    // entry. The copy in self is needed because a failed exchange overwrites its first argument.
    runningHold.compare_exchange_strong(self, nullptr);
    if (noted_) {
        SetNote({});
        noted_ = false;
    }
}

void ReleaseRunningQueueHold() {
    // The exchange takes the pointer out in one step, so of two simultaneous calls only one gets
    // the hold. The compare in Release then finds null and changes nothing.
    if (NodeQueueHold* hold = runningHold.exchange(nullptr)) {
        hold->Release();
    }
}

std::vector<std::string> FinishLeftQueueHolds() {
    return qtl::cups::FinishLeftHolds();
}

std::string QuotedQueueNames(const std::vector<std::string>& names) {
    std::string quoted;
    for (const std::string& name : names) {
        // quoted is empty only before the first name, as even an empty name adds two quotes, so
        // the separator is right for the rest.
        quoted += (quoted.empty() ? "\"" : ", \"") + qtl::VisibleText(name) + "\"";
    }
    return quoted;
}

std::string LeftQueueHoldsText(const std::vector<std::string>& resumed) {
    if (resumed.empty()) {
        return {};
    }
    return "Resumed the print queue(s) " + QuotedQueueNames(resumed) +
           ", which an earlier operation had paused and could not resume.";
}

std::u16string HeldQueueNote() {
    std::lock_guard lock(noteMutex);
    return note;
}

std::vector<qtl::cups::Queue> QueuesOnDevice(const std::vector<qtl::cups::Queue>& queues,
                                             const std::string& device) {
    if (queues.empty()) {
        // Telling the node's identity walks the machine's devices.
        return {};
    }
    return qtl::cups::QueuesOnNode(queues, qtl::devices::IdentityOfDevice(device));
}

std::vector<qtl::cups::Queue> QueuesOnDevice(const std::vector<qtl::cups::Queue>& queues,
                                             const qtl::devices::DeviceNode& node) {
    return qtl::cups::QueuesOnNode(queues, qtl::devices::IdentityOfNode(node));
}

}  // namespace qtlops
