/*
 * Runs one printer operation (a download, a settings read or a settings write) on a thread of its
 * own, while a second thread moves the progress bar. Start takes the request by value;
 * RunOperation turns it into a request for RunPrinterOperation and reports back through the
 * observer. The threads share busy_, which ends the progress loop, and nDownloadProgress, which
 * feeds it. hurry_ and messageClosed_ are guarded by mutex_ and signalled through wake_. Finish
 * must join both threads before another start or destruction, and sets hurry_ so that closing
 * waits and open messages do not hold it up.
 */
#include "operation_runner.h"

#include <cstdio>

#include "store_history.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "carrow_api.h"
#include "dialog_messages.h"
#include "dialogue_timings.h"
#include "download_file_check.h"
#include "download_trust.h"
#include "download_type.h"
#include "download_verdict.h"
#include "ini_header.h"
#include "linked_carrow.h"
#include "node_queue_hold.h"
#include "printer_operation_run.h"
#include "program_texts.h"
#include "qtl/kernel.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"
#include "qtl/visible_text.h"
#include "reference_file.h"
#include "result_report.h"
#include "settings_keys.h"

namespace qtlloader {

// The negated comparison also catches NaN, which gives 0 like zero and negative values. Fractions
// are cut, not rounded: 99.9 gives 99, and 130 gives 100.
int ProgressPosition(float progress) {
    if (!(progress > 0.0f)) {
        return 0;
    }
    if (progress >= 100.0f) {
        return 100;
    }
    return static_cast<int>(progress);
}

OperationRunner::OperationRunner(OperationObserver& observer) : observer_(observer) {}

// A std::thread destroyed while still joinable ends the program, so both are joined first.
OperationRunner::~OperationRunner() {
    Finish();
}

void OperationRunner::Start(OperationRequest request) {
    Finish();
    // Set before the threads start: RunProgress leaves its loop as soon as it finds busy_ false.
    busy_.store(true);
    nDownloadProgress.store(0.0f);
    operation_ = std::thread(&OperationRunner::RunOperation, this, std::move(request));
    progress_ = std::thread(&OperationRunner::RunProgress, this);
}

// Wakes the waits, then joins with mutex_ released, because a woken thread needs it to leave its
// wait. An operation in progress is not aborted; the call blocks until it has ended.
void OperationRunner::Finish() {
    {
        std::lock_guard lock(mutex_);
        hurry_ = true;
    }
    wake_.notify_all();
    if (operation_.joinable()) {
        operation_.join();
    }
    if (progress_.joinable()) {
        progress_.join();
    }
    std::lock_guard lock(mutex_);
    // Lowered after both joins, so the next operation gets its waits in full.
    hurry_ = false;
}

void OperationRunner::MessageClosed() {
    {
        std::lock_guard lock(mutex_);
        messageClosed_ = true;
    }
    wake_.notify_all();
}

void OperationRunner::WaitUnlessHurried(DWORD ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, qtl::ScaledDuration(ms), [this] { return hurry_; });
}

void OperationRunner::ShowMessageAndWait(const std::string& text, const char* title) {
    {
        std::lock_guard lock(mutex_);
        // Cleared before the message is requested; cleared later, it could wipe out a quick
        // MessageClosed and leave the thread waiting.
        messageClosed_ = false;
    }
    observer_.ShowMessage(text, title);
    std::unique_lock lock(mutex_);
    // hurry_ ends this wait too: the thread that would show the message may itself be blocked in
    // Finish.
    wake_.wait(lock, [this] { return messageClosed_ || hurry_; });
}

// The one way out for an operation that never reached the library call. The message is the text
// shown; the reason, when given, is the shorter text kept in the outcome.
void OperationRunner::EndRefused(OperationOutcome outcome, const std::string& message,
                                 const std::string& reason) {
    ShowMessageAndWait(message, kTitleError);
    busy_.store(false);
    outcome.refusal = reason.empty() ? message : reason;
    m_sStaticSTS.store(kStatusReadyAgain);
    observer_.OperationEnded(outcome);
}

namespace {

OperationKind KindOf(const OperationRequest& request) {
    if (request.type != DL_INI) {
        return OperationKind::Download;
    }
    return request.filePath.empty() ? OperationKind::SettingsRead : OperationKind::SettingsWrite;
}

}  // namespace

void OperationRunner::RunOperation(OperationRequest request) {
    OperationOutcome outcome;
    outcome.kind = KindOf(request);
    // A settings read has no input file, so the outcome names the file it creates.
    outcome.file = qtl::Utf16ToUtf8(outcome.kind == OperationKind::SettingsRead ? request.iniOutPath
                                                                                : request.filePath);
    outcome.logFolder = request.logFolder;
    outcome.serial = request.serial;
    std::optional<std::u16string> reference;

    // No print job may write into the printer from just before the library
    // call until the printer has left its load mode.
    qtlops::NodeQueueHold hold(request.deviceNode, [this] {
        m_sStaticSTS.store(qtlops::kStatusWaitingForPrintJob);
        observer_.ShowStatusNow();
    });

    qtlops::OperationRequest operation;
    operation.printer = request.printer;
    operation.usbPort = request.usbPort;
    const std::string_view extension = qtlops::ExtensionOf(request.type);
    if (request.type == DL_INI) {
        reference = FindReferenceFile(request.basePath);
        if (!reference) {
            EndRefused(
                outcome, kMsgNoReferenceFile,
                kNoReferenceFileIn + qtl::Utf16ToUtf8(request.basePath) + kNoReferenceFileNext);
            return;
        }
        observer_.ReferenceFileFound(*reference);
        IniHeader header = EmptyIniHeader();
        const bool isRead = request.filePath.empty();
        // A settings read alone needs the header built from the queried version; a write passes
        // the empty one.
        if (isRead && !BuildIniHeader(request.hasLoaderVersion, request.modules, header)) {
            EndRefused(outcome, kMsgVersionFirst, {});
            return;
        }
        operation.kind =
            isRead ? qtlops::OperationKind::SettingsRead : qtlops::OperationKind::SettingsWrite;
        operation.file = qtl::Utf16ToUtf8(request.filePath);
        operation.createFile = qtl::Utf16ToUtf8(request.iniOutPath);
        operation.reference = qtl::Utf16ToUtf8(*reference);
        operation.header = header;
    } else {
        operation.kind = qtlops::OperationKind::Download;
        operation.type = request.type;
        operation.file = outcome.file;
        operation.identifiersBefore = request.identifiersBefore;
        operation.beforeExport = [] { m_sStaticSTS.store(kStatusSwitchToLoader); };
        // A failed or unconfirmed download never shows the completion text:
        // the printer may still be leaving its load mode, so the wait stays.
        operation.beforeSettle = [this](const qtlops::OperationOutcome& done) {
            // The verdict is dereferenced unchecked, so this callback relies on a download having
            // one by the time it settles.
            m_sStaticSTS.store(SettleStatus(true, &*done.verdict));
            observer_.ShowStatusNow();
        };
    }
    LinkedCarrow exports;
    qtlops::StoreHistory history(request.logFolder + "/" + qtlops::kCarrowLogName);
    qtlops::OperationServices services{.exports = exports, .queues = hold, .history = &history};
    services.wait = [this](DWORD ms) { WaitUnlessHurried(ms); };
    services.progress = StepForwarder();
    const qtlops::OperationOutcome done = qtlops::RunPrinterOperation(operation, services);
    if (!history.warnings().empty()) {
        std::fprintf(stderr, "QTLLoader: warning: %s", history.warnings().c_str());
    }
    // Nothing was called, so there is no result code, just one of three refusals: the file, its
    // signature, or another reason given as text.
    if (!done.called) {
        if (done.fileRefusal) {
            EndRefused(outcome, RefusalMessage(*done.fileRefusal, done.refusal, extension),
                       done.refusal);
        } else if (done.signatureRefused) {
            // The site's policy on signed files.
            const std::string reason = qtl::VisibleText(done.refusal);
            EndRefused(outcome,
                       std::string(kMsgDownloadRefused) + "\n\n" + reason +
                           "\nNothing was sent to the printer.",
                       reason);
        } else {
            EndRefused(outcome, done.refusal, {});
        }
        return;
    }
    const DWORD result = done.result;
    // Measured time is scaled back to nominal: 250 ms at a time scale of 10 is reported as 2.5
    // seconds.
    outcome.seconds = done.operationMs * qtl::TimeScale() / 1000.0;
    outcome.result = result;
    outcome.succeeded = result == 0;
    if (result == LDR_SETTINGS_INCOMPLETE) {
        outcome.summary = "incomplete";
    }
    if (request.type != DL_INI && result == 0) {
        outcome.summary = std::string(carrow_verdict::VerdictName(done.verdict->verdict));
        // A zero result is not enough for a download: with an unconfirmed verdict it counts as
        // failed and gets the verdict message below.
        outcome.succeeded = carrow_verdict::IsConfirmed(done.verdict->verdict);
    }

    // From here RunProgress can leave its loop, while this thread goes on with the closing waits
    // and messages, which Finish can cut short.
    busy_.store(false);

    if (request.type != DL_INI) {
        observer_.ClearVersionFields();
        WaitUnlessHurried(kSplitDelay);
        observer_.ApplyIdentifiers(done.identifiersAfter);
    }
    // Posted after ApplyIdentifiers, which stores the new identifiers without drawing them.
    observer_.PostRefreshFields();
    if (result == LDR_SETTINGS_INCOMPLETE && request.type == DL_INI && reference) {
        ShowMessageAndWait(
            IncompleteSettingsMessage(request.filePath, request.iniOutPath, *reference, result,
                                      request.deviceNode, request.logFolder),
            kTitleSettingsIncomplete);
    } else if (result != 0) {
        ShowMessageAndWait(
            std::string(kMsgDownloadFailed) + "\n\n" +
                ResultReport(result, request.deviceNode, request.logFolder, request.printer),
            kTitleDownloadFailed);
    } else if (request.type != DL_INI && !outcome.succeeded) {
        ShowMessageAndWait(VerdictMessage(*done.verdict), kTitleDownloadFailed);
    }
    m_sStaticSTS.store(kStatusReadyAgain);
    observer_.OperationEnded(outcome);
}

std::function<void(const qtlops::ProgressUpdate&)> OperationRunner::StepForwarder() {
    // Told on every tick of the export; the dialog hears of changes only.
    auto last = std::make_shared<std::optional<qtlops::ProgressEvent>>();
    // The last event sits behind a shared_ptr because std::function may be copied, and the copies
    // must compare against the same one.
    return [this, last](const qtlops::ProgressUpdate& update) {
        const qtlops::ProgressEvent& event = update.event;
        if (*last && (*last)->step == event.step && (*last)->mostSeconds == event.mostSeconds &&
            (*last)->bytesSent == event.bytesSent) {
            return;
        }
        *last = event;
        observer_.ShowStep(event);
    };
}

void OperationRunner::RunProgress() {
    // Lies outside 0 to 100, so the first position is reported even when it is 0.
    int shown = -1;
    for (;;) {
        // A value past 100 means the last page is sent while the operation
        // still completes: the bar stays full until the operation ends.
        const int position = ProgressPosition(nDownloadProgress.load());
        if (position != shown) {
            observer_.SetProgressPosition(position);
            shown = position;
        }
        if (!busy_.load()) {
            break;
        }
        Sleep(kProgressInterval);
    }
    // Leaves the final position visible for a while; a hurried wait still goes on to the reset
    // below.
    WaitUnlessHurried(kProgressResetDelay);
    nDownloadProgress.store(0.0f);
    observer_.SetProgressPosition(0);
}

}  // namespace qtlloader
