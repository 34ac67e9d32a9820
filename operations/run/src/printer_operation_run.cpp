/*
 * Takes one printer operation from request to outcome. The file or reference is checked first,
 * then the print queues are held, the library call runs on a worker thread while the calling
 * thread reports progress, and its result is turned into names, wording and a verdict. Ways out
 * before the call still pass through Finish, so refusals and stops are recorded too. The queues
 * stay held until the settle wait is over, and `called` in the outcome tells a refusal from a
 * result the library returned.
 */
#include "printer_operation_run.h"

#include <array>
#include <cstring>

#include "carrow_module_types.h"
#include "dialogue_timings.h"
#include "qtl/kernel.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"
#include "qtl/visible_text.h"
#include "reference_check.h"
#include "result_codes.h"
#include "worker_run.h"

namespace qtlops {

namespace {

// The flag is optional; without one nothing counts as a stop. It is looked at before the queues
// are held and after the export returns, so a running export is not cut short by it.
bool StopAsked(const OperationServices& services) {
    return services.stop != nullptr && services.stop->load();
}

// Runs `call` on a worker thread of its own while the calling thread tells
// its progress every tick; returns the call's result.
DWORD RunExport(const OperationServices& services, const std::function<DWORD()>& call,
                const std::function<ProgressEvent(const char16_t*, float)>& describe,
                double& elapsedMs) {
    const double start = qtl::SystemMilliseconds();
    // Runs on the calling thread as the tick of RunOnWorker, the first time before the worker
    // exists.
    const auto tell = [&] {
        if (!services.progress) {
            return;
        }
        ProgressUpdate update;
        update.status = services.exports.Status();
        update.progress = services.exports.Progress();
        update.elapsedMs = qtl::SystemMilliseconds() - start;
        // Without a status there is nothing to describe, and the update goes out with its default
        // event.
        if (update.status != nullptr) {
            update.event = describe(update.status, update.progress);
        }
        services.progress(update);
    };
    WorkerRunHooks hooks;
    hooks.tick = tell;
    hooks.tickMs = services.tickMs;
    // RunOnWorker hands this set to pthread_sigmask as it is, so it has to be initialised even
    // though no extra signal is to be blocked.
    sigemptyset(&hooks.blocked);
    const DWORD result = RunOnWorker(call, hooks);
    elapsedMs = qtl::SystemMilliseconds() - start;
    return result;
}

// Reports once, ahead of the wait, and then stays silent until it ends. The time measured goes
// into the outcome, not the time asked for, because `services.wait` may return sooner or later
// than `ms`.
void Settle(const OperationServices& services, DWORD ms, OperationOutcome& outcome) {
    if (services.progress) {
        ProgressUpdate update;
        update.event = SettlingEvent(ms);
        update.status = services.exports.Status();
        update.progress = services.exports.Progress();
        services.progress(update);
    }
    const double start = qtl::SystemMilliseconds();
    if (services.wait) {
        services.wait(ms);
    } else {
        Sleep(ms);
    }
    outcome.settleMs = qtl::SystemMilliseconds() - start;
}

// The buffer need not be terminated: strnlen stops at its size. Bytes after the first NUL are
// dropped.
std::string IdentifiersText(const std::array<char, QTL_VERSION_BUFFER_SIZE>& buffer) {
    return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

// The export of `request`, with the identifiers buffer it fills; a download
// sends `sent`, the checked copy of its file.
DWORD CallExport(const OperationRequest& request, const std::string& sent, CarrowExports& exports,
                 std::array<char, QTL_VERSION_BUFFER_SIZE>& identifiers) {
    // A copy, because the exports take the printer name through a non-const pointer while the
    // request is const.
    std::u16string printer = request.printer;
    const std::u16string file =
        qtl::Utf8ToUtf16(request.kind == OperationKind::Download ? sent : request.file);
    const std::u16string create = qtl::Utf8ToUtf16(request.createFile);
    const std::u16string reference = qtl::Utf8ToUtf16(request.reference);
    switch (request.kind) {
        case OperationKind::VersionQuery:
            return exports.GetQTLVersion(printer.data(), identifiers.data());
        case OperationKind::Download:
            return exports.Download(printer.data(), file.c_str(), request.type, identifiers.data());
        // One export serves both directions and is not told the kind. The paths carry the
        // direction: a read names the file to create, a write names the file to send.
        case OperationKind::SettingsRead:
        case OperationKind::SettingsWrite:
            return exports.LoadSettings(printer.data(), file.c_str(), reference.c_str(),
                                        create.c_str(), DL_INI, identifiers.data(), request.header);
    }
    // Reached only by a kind outside the four cases above.
    return LDR_INVALID_TYPE;
}

// Called once on each way out of RunPrinterOperation, as its last step before returning, so the
// history gets the outcome in its final state.
void Finish(const OperationRequest& request, const OperationServices& services,
            const OperationOutcome& outcome) {
    if (services.history != nullptr) {
        services.history->Record(request, outcome);
    }
}

}  // namespace

// StoreHistory writes these words into the history record as the operation's name, so a change
// here changes what new records say.
const char* OperationName(OperationKind kind) {
    switch (kind) {
        case OperationKind::VersionQuery:
            return "version";
        case OperationKind::Download:
            return "download";
        case OperationKind::SettingsRead:
            return "settings read";
        case OperationKind::SettingsWrite:
            return "settings write";
    }
    return "operation";
}

// A result of 0 does not suffice for a download: if the printer still reports its old identifiers
// afterwards, the verdict is Unchanged and this returns false. Operations without a verdict are
// judged by the result alone. `interrupted` plays no part.
bool OperationOutcome::Succeeded() const {
    if (!called || result != 0) {
        return false;
    }
    return !verdict || carrow_verdict::IsConfirmed(verdict->verdict);
}

OperationOutcome RunPrinterOperation(const OperationRequest& request,
                                     const OperationServices& services) {
    OperationOutcome outcome;
    outcome.kind = request.kind;
    outcome.identifiersBefore = request.identifiersBefore;
    const bool download = request.kind == OperationKind::Download;

    // The file first: a refused file never reaches the printer. The site's
    // policy on signed files follows; the library then sends the copy of the
    // bytes whose signature was checked.
    std::shared_ptr<qtl::trust::PrivateCopy> checkedCopy;
    // Takes over the caller's findings without a second check, so a file whose type the caller
    // chose to accept goes through.
    if (download && request.checkedFile) {
        outcome.file = request.checkedFile->facts;
        outcome.trust = request.checkedFile->trust;
        checkedCopy = request.checkedFile->copy;
    } else if (download) {
        const DownloadFileCheck check = CheckDownloadFile(request.file, request.type);
        // Stored before the refusal is looked at, so the facts of a refused file reach the history
        // as well; the same holds for the trust below.
        outcome.file = check.facts;
        if (check.refusal) {
            outcome.fileRefusal = check.refusal;
            outcome.refusal = check.reason;
            Finish(request, services, outcome);
            return outcome;
        }
        DownloadTrust trust =
            CheckDownloadTrust(request.file, request.type, request.forceSignature);
        outcome.trust = trust.trust;
        if (!trust.refusal.empty()) {
            outcome.signatureRefused = true;
            outcome.refusal = trust.refusal;
            Finish(request, services, outcome);
            return outcome;
        }
        // The shared pointer holds on to the copy until this function returns, since the export
        // reads it by path.
        checkedCopy = trust.copy;
    }
    // A binary or absurd reference file would fill the settings file with
    // garbage or keep the printer busy for hours: refused before the printer
    // is touched, for every front end.
    const bool settings =
        request.kind == OperationKind::SettingsRead || request.kind == OperationKind::SettingsWrite;
    if (settings) {
        if (const std::string problem = qtlloader::ReferenceFileProblem(request.reference);
            !problem.empty()) {
            outcome.referenceRefused = true;
            outcome.refusal = "Cannot use the reference file " +
                              qtl::VisibleText(request.reference) + ": " + problem +
                              ".\nUse the printer's own reference file (a short list of "
                              "NAME=CODE lines); nothing was sent to the printer.";
            Finish(request, services, outcome);
            return outcome;
        }
    }
    // The last point where a stop prevents the operation; from here on it is merely noted in the
    // outcome.
    if (StopAsked(services)) {
        outcome.interrupted = true;
        outcome.refusal = "stopped at your request before the printer was touched";
        Finish(request, services, outcome);
        return outcome;
    }
    std::string queueRefusal;
    // A failed Hold is not followed by Release, so an implementation must leave nothing held when
    // it returns false.
    if (!services.queues.Hold(request.printer, queueRefusal)) {
        outcome.refusal = queueRefusal;
        Finish(request, services, outcome);
        return outcome;
    }

    // Runs with the queues already held and before the worker starts.
    if (request.beforeExport) {
        request.beforeExport();
    }
    // Zero-filled, so an export that fails before writing identifiers leaves an empty text.
    std::array<char, QTL_VERSION_BUFFER_SIZE> identifiers{};
    // Null for a type that is not in the table; the verdict then gets an empty extension.
    const carrow::ModuleType* row = carrow::FindLoadableType(request.type);
    const DownloadProgress pages(outcome.file.size, request.type, request.usbPort);
    const auto describe = [&](const char16_t* status, float progress) {
        return download ? pages.Observe(status, progress) : ProgressEvent{};
    };
    outcome.result = RunExport(
        services,
        [&] {
            return CallExport(request, checkedCopy ? checkedCopy->path().string() : request.file,
                              services.exports, identifiers);
        },
        describe, outcome.operationMs);
    outcome.called = true;
    outcome.interrupted = StopAsked(services);
    outcome.identifiersAfter = IdentifiersText(identifiers);
    outcome.identifierCount = carrow_verdict::CountIdentifiers(outcome.identifiersAfter);
    // An unknown result leaves the name empty, and the history then says just that the operation
    // failed.
    if (const char* name = qtlloader::KnownResultName(outcome.result)) {
        outcome.resultName = name;
    }
    outcome.dialogWording = qtlloader::ExplainResult(outcome.result);
    outcome.commandLineWording =
        qtlloader::ExplainResult(outcome.result, qtlloader::Audience::CommandLine);

    if (download) {
        carrow_verdict::VerdictInput input;
        input.downloadResult = outcome.result;
        input.extension = row != nullptr ? row->extension : std::string_view();
        input.fileRecord = outcome.file.record;
        if (request.identifiersBefore) {
            input.before = *request.identifiersBefore;
        }
        input.after = outcome.identifiersAfter;
        outcome.verdict = carrow_verdict::DecideVerdict(input);
    }
    // Still a failure for Succeeded, as the result is not 0. A read is compared through the file
    // it created, a write through the file it sent, both against the reference.
    if (outcome.result == LDR_SETTINGS_INCOMPLETE) {
        const std::u16string reference = qtl::Utf8ToUtf16(request.reference);
        outcome.keysLeftOut =
            request.kind == OperationKind::SettingsRead
                ? qtlloader::SettingsNotRead(qtl::Utf8ToUtf16(request.createFile), reference)
                : qtlloader::SettingsNotSent(qtl::Utf8ToUtf16(request.file), reference);
    }
    // Sees the verdict and the left-out keys, but not yet the settle time.
    if (request.beforeSettle) {
        request.beforeSettle(outcome);
    }

    // The printer leaves its load mode after a download, and after a query
    // the library does not wait for that itself: the next operation finds
    // it ready.
    if (download && (outcome.result == 0 || request.settleAfterFailedDownload)) {
        Settle(services, carrow::kAfterDownloadSettleMs, outcome);
    } else if (request.kind == OperationKind::VersionQuery && outcome.result == 0) {
        Settle(services, carrow::kAfterVersionQuerySettleMs, outcome);
    }
    services.queues.Release();
    Finish(request, services, outcome);
    return outcome;
}

}  // namespace qtlops
