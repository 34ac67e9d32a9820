#include "qtl/cups_hold.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cups_client.h"
#include "cups_hold_record.h"
#include "qtl/visible_text.h"

namespace qtl::cups {

namespace {

// How often a queue that prints is asked again whether its job has ended.
constexpr std::chrono::milliseconds kJobPollInterval{500};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether another running process holds the queue for a service operation.
bool HeldByAnotherProcess(const std::string& server, const std::string& queue) {
    for (const HoldRecord& record : ReadRecords()) {
        if (record.pid != ::getpid() && record.server == server && Contains(record.queues, queue) &&
            WriterAlive(record)) {
            return true;
        }
    }
    return false;
}

bool PausedForService(const Queue& queue) {
    return queue.state == QueueState::Stopped && queue.stateMessage == kHoldReason;
}

// Resumes the queue when it is still paused for a service operation and no
// other running process holds it; false when the server cannot be asked.
bool ResumeIfOurs(ServerConnection& connection, const std::string& name) {
    if (HeldByAnotherProcess(connection.Server(), name)) {
        return true;
    }
    const std::optional<Queue> queue = connection.Find(name);
    if (!queue) {
        // Gone, or the server does not answer: only the latter is worth a retry.
        return connection.Queues().has_value();
    }
    if (!PausedForService(*queue)) {
        return true;
    }
    const RequestResult result = connection.Resume(name);
    return result == RequestResult::Done || result == RequestResult::NoSuchQueue;
}

// A queue's name as the print server gives it, shown with its control
// characters made visible.
std::string Quoted(const std::string& name) {
    return "\"" + VisibleText(name) + "\"";
}

}  // namespace

std::vector<Queue> ListQueues() {
    ServerConnection connection;
    return connection.Queues().value_or(std::vector<Queue>());
}

QueueHold::~QueueHold() {
    Release();
}

bool QueueHold::PausedAny() const {
    return std::any_of(queues_.begin(), queues_.end(),
                       [](const HeldQueue& queue) { return queue.pausedHere; });
}

HoldResult QueueHold::Hold(const NodeIdentity& node, const HoldOptions& options) {
    return Hold([&node] { return node; }, options);
}

HoldResult QueueHold::Hold(const std::function<NodeIdentity()>& identify,
                           const HoldOptions& options) {
    Release();
    message_.clear();
    ServerConnection connection;
    server_ = connection.Server();
    const std::optional<std::vector<Queue>> all = connection.Queues();
    if (!all || all->empty()) {
        // No print server or no queue: nothing can print into the printer.
        return HoldResult::Held;
    }
    const NodeIdentity node = identify();
    HoldRecord record;
    record.server = server_;
    record.pid = ::getpid();
    record.processStart = OwnProcessStart();
    record.path = OwnRecordPath();

    const auto fail = [this](HoldResult result, std::string message) {
        message_ = std::move(message);
        Release();
        return result;
    };
    for (const Queue& found : QueuesOnNode(*all, node)) {
        if (found.name.find('\n') != std::string::npos) {
            continue;
        }
        Queue queue = found;
        if (queue.state == QueueState::Processing) {
            if (!options.waitForJob) {
                return fail(HoldResult::Busy,
                            "the print queue " + Quoted(queue.name) +
                                " is printing a job on this printer. Run the command again when "
                                "the job has ended, or leave out --no-wait to wait for it.");
            }
            if (options.waiting) {
                options.waiting("Waiting for the print job on the print queue " +
                                Quoted(queue.name) + " to end (up to " +
                                std::to_string(options.jobWaitMs / 1000) + " s)...");
            }
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(options.jobWaitMs);
            while (queue.state == QueueState::Processing &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(kJobPollInterval);
                const std::optional<Queue> now = connection.Find(queue.name);
                if (!now) {
                    return fail(HoldResult::Failed,
                                "the print server stopped answering while "
                                "waiting for the print queue " +
                                    Quoted(queue.name) + ": " + connection.LastError() + ".");
                }
                queue = *now;
            }
            if (queue.state == QueueState::Processing) {
                return fail(HoldResult::TimedOut,
                            "the print job on the print queue " + Quoted(queue.name) +
                                " did not end within " + std::to_string(options.jobWaitMs / 1000) +
                                " s; nothing was sent to the printer. Let the job end or cancel "
                                "it (cancel -a " +
                                VisibleText(queue.name) + "), then run the command again.");
            }
        }
        const bool sharedHold =
            PausedForService(queue) && HeldByAnotherProcess(server_, queue.name);
        if (queue.state == QueueState::Stopped && !sharedHold) {
            // Paused by someone else: it stays as it is, before and after.
            queues_.push_back({queue.name, false});
            continue;
        }
        // The record names the queue before it is paused: a crash in between
        // leaves at worst a record of a queue that was never paused.
        record.queues.push_back(queue.name);
        if (!record.path.empty() && WriteRecord(record)) {
            record_ = record.path;
        }
        queues_.push_back({queue.name, true});
        if (sharedHold) {
            continue;
        }
        switch (connection.Pause(queue.name, kHoldReason)) {
            case RequestResult::Done:
            case RequestResult::NoSuchQueue:
                break;
            case RequestResult::NotAllowed:
                return fail(HoldResult::NotAllowed,
                            "you may not pause the print queue " + Quoted(queue.name) +
                                ", which prints on this printer: " + connection.LastError() + ".");
            case RequestResult::Failed:
                return fail(HoldResult::Failed, "the print server did not pause the print queue " +
                                                    Quoted(queue.name) + ": " +
                                                    connection.LastError() + ".");
        }
    }
    return HoldResult::Held;
}

void QueueHold::Release() {
    std::vector<std::string> paused;
    for (const HeldQueue& queue : queues_) {
        if (queue.pausedHere) {
            paused.push_back(queue.name);
        }
    }
    queues_.clear();
    if (paused.empty()) {
        RemoveRecord(record_);
        record_.clear();
        return;
    }
    // Only the queues still paused for the service operation are resumed: a
    // queue that someone paused meanwhile for another reason stays paused.
    ServerConnection connection(server_);
    bool allDone = true;
    for (const std::string& name : paused) {
        // This process's own record must not count as another holder.
        allDone = ResumeIfOurs(connection, name) && allDone;
    }
    // A server that did not answer: the record stays for the next run.
    if (allDone) {
        RemoveRecord(record_);
    }
    record_.clear();
}

std::vector<std::string> FinishLeftHolds() {
    std::vector<std::string> resumed;
    for (const HoldRecord& record : ReadRecords()) {
        if (record.pid == ::getpid() || WriterAlive(record)) {
            continue;
        }
        ServerConnection connection(record.server);
        if (!connection.Connected()) {
            continue;
        }
        bool allDone = true;
        for (const std::string& name : record.queues) {
            const std::optional<Queue> before = connection.Find(name);
            if (!ResumeIfOurs(connection, name)) {
                allDone = false;
            } else if (before && PausedForService(*before) &&
                       !HeldByAnotherProcess(record.server, name)) {
                resumed.push_back(name);
            }
        }
        if (allDone) {
            RemoveRecord(record.path);
        }
    }
    return resumed;
}

}  // namespace qtl::cups
