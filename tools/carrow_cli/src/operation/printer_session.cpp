#include "printer_session.h"

#include "batch_progress_feed.h"
#include "before_operation.h"
#include "cups_hold.h"
#include "dialog_messages.h"
#include "load_mode_state.h"
#include "program_texts.h"
#include "progress_events.h"
#include "qtl/kernel.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"

namespace carrow_cli {

using qtlops::ModuleIdentifiers;
using qtlops::SplitIdentifiers;

namespace {

// A few redraws a second (system milliseconds, scaled like every wait).
constexpr DWORD kRedrawMs = 200;

std::string StatusText(const char16_t* status) {
    std::string text = qtl::Utf16ToUtf8(qtl::U16View(status));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

constexpr char kFirstInterrupt[] =
    "carrow: the operation cannot be cancelled safely and goes on: stopping it now may leave "
    "the printer in its load mode. Press Ctrl-C again to end carrow anyway.";
// Where the printer may be, from the library's last status.
std::string StateAtTheEnd(const std::string& status) {
    if (qtlops::ShowsOperationEnded(qtl::Utf8ToUtf16(status))) {
        return "The operation had come to its end (\"" + status +
               "\"); the printer may still be leaving its load mode: wait until it is ready.";
    }
    return "It was in the middle of \"" + status +
           "\": the printer may be left in its load mode: switch it off and on before the next "
           "try.";
}

ProgressDisplay MakeDisplay(const CommandLine& line) {
    const DisplayChoice choice = ChooseDisplay(line.quiet, line.json);
    return ProgressDisplay(choice.mode, choice.out);
}

}  // namespace

PrinterSession::PrinterSession(const CommandLine& line)
    : display_(MakeDisplay(line)),
      watch_({[this] {
                  const std::lock_guard<std::mutex> lock(viewMutex_);
                  display_.Message(stderr, kFirstInterrupt);
              },
              [this](const char* cause, int exitStatus) {
                  // The view stays locked: the tool ends below.
                  viewMutex_.lock();
                  qtlops::ReleaseRunningQueueHold();
                  const std::string status = StatusText(library_->status().load());
                  display_.Message(stderr, "carrow: ended at your request (" + std::string(cause) +
                                               "). " + StateAtTheEnd(status));
                  if (onEnd_) {
                      onEnd_(std::string(cause), status, exitStatus);
                  }
              }}) {}

Status PrinterSession::Open() {
    const qtlops::PortMonitorCheck monitor = qtlops::CheckPortMonitor();
    if (monitor.problem == qtlops::PortMonitorCheck::Problem::RelativeMonitorPath) {
        return Failure{kExitFailure,
                       "QTL_MONITOR names the port monitor by the relative name \"" +
                           monitor.detail +
                           "\"; only an absolute path is taken.\nSet it to the full path of "
                           "qtl-monitor (or unset it), then run the command again."};
    }
    // A monitor endpoint that another user controls is refused before
    // anything reaches it.
    if (monitor.problem == qtlops::PortMonitorCheck::Problem::UntrustedEndpoint) {
        return Failure{kExitFailure,
                       "cannot trust the port monitor: " + monitor.detail +
                           ".\nNothing was sent. Remove that folder if it is yours (or ask its "
                           "owner or the administrator to), or set QTL_RUNTIME_DIR to a folder "
                           "that only you can write to, then run the command again."};
    }
    Expected<qtlops::LoadedCarrow*> loaded = LoadCarrow();
    if (!loaded) {
        return loaded.error();
    }
    library_ = *loaded;
    return {};
}

namespace {

// carrow holds the print queues for the whole command (PrinterWork), across
// the operations it runs one after the other (a version query before a
// download, a read back after a settings write).
class HeldForTheCommand final : public qtlops::PrintQueueHold {
  public:
    bool Hold(const std::u16string&, std::string&) override { return true; }
    void Release() override {}
};

}  // namespace

void PrinterSession::Show(ProgressFrame frame, const qtlops::ProgressEvent& event) {
    phases_.Describe(event, frame);
    if (qtl::batch::ProgressFeed* feed = qtl::batch::WorkerProgressFeed()) {
        feed->Send(showPercent_ ? ClampPercent(frame.progress) : -1, frame.status, event);
    }
    display_.Update(frame);
}

void PrinterSession::ShowUpdate(const qtlops::ProgressUpdate& update, StepResult& step) {
    const std::lock_guard<std::mutex> lock(viewMutex_);
    if (update.event.step == qtlops::ProgressStep::Settling) {
        // The settle wait is a step of its own in the view, timed from its
        // start; the library's status shows it, as the dialog's does, for an
        // end by a second Ctrl-C to tell.
        // carrow tells the verdict in its result, after the wait.
        const char16_t* status =
            qtlloader::SettleStatus(step.outcome.kind == qtlops::OperationKind::Download);
        library_->status().store(status);
        display_.End();
        showPercent_ = false;
        display_.Begin(false);
        settleStart_ = qtl::SystemMilliseconds();
        settleStatus_ = StatusText(status);
        ProgressFrame frame;
        frame.status = settleStatus_;
        Show(std::move(frame), update.event);
        return;
    }
    step.libraryStatusSeen = step.libraryStatusSeen || update.status != startStatus_;
    ProgressFrame frame;
    frame.progress = update.progress;
    frame.status = StatusText(update.status);
    frame.elapsedMs = update.elapsedMs;
    step.finalStatus = frame.status;
    Show(std::move(frame), update.event);
}

void PrinterSession::Redraw() {
    const std::lock_guard<std::mutex> lock(viewMutex_);
    if (settleStart_ >= 0) {
        ProgressFrame frame;
        frame.status = settleStatus_;
        frame.elapsedMs = qtl::SystemMilliseconds() - settleStart_;
        Show(std::move(frame), {});
    }
}

StepResult PrinterSession::Run(qtlops::OperationRequest request, const char16_t* startStatus,
                               bool showPercent) {
    StepResult step;
    step.outcome.kind = request.kind;
    library_->progress().store(0.0f);
    library_->status().store(startStatus);
    {
        const std::lock_guard<std::mutex> lock(viewMutex_);
        startStatus_ = startStatus;
        showPercent_ = showPercent;
        settleStart_ = -1;
        phases_ = PhaseText();
        // The layer tells the first status before the export starts: on a
        // busy machine the library may replace it before the first redraw.
        display_.Begin(showPercent);
    }
    HeldForTheCommand queues;
    qtlops::OperationServices services{.exports = *library_, .queues = queues};
    services.progress = [&](const qtlops::ProgressUpdate& update) { ShowUpdate(update, step); };
    services.tickMs = kRedrawMs;
    // The layer runs on a worker thread that never receives Ctrl-C, and so
    // does the export's thread it starts; this thread answers Ctrl-C and
    // redraws the settle wait.
    watch_.Run(
        [&] {
            step.outcome = qtlops::RunPrinterOperation(request, services);
            return step.outcome.result;
        },
        [this] { Redraw(); }, kRedrawMs);
    step.code = step.outcome.result;
    step.elapsedMs = step.outcome.operationMs;
    const std::lock_guard<std::mutex> lock(viewMutex_);
    settleStart_ = -1;
    display_.End();
    return step;
}

std::string LoadModeNote(const StepResult& step) {
    switch (qtlops::LoadModeAfter(qtl::Utf8ToUtf16(step.finalStatus), step.code,
                                  step.libraryStatusSeen)) {
        case qtlops::LoadModeState::LeaveCommandSent:
            return "The printer was sent the command to leave its load mode (ESC BEL E); if its "
                   "display still shows the load mode, switch it off and on.";
        case qtlops::LoadModeState::NotConfirmed:
            return "The printer did not confirm its load mode and may still be in it: switch it "
                   "off and on before the next try.";
        case qtlops::LoadModeState::MayBeInLoadMode:
            return "The printer may be in its load mode: switch it off and on before the next "
                   "try.";
        case qtlops::LoadModeState::NotSwitched:
            break;
    }
    return "The printer was not switched into its load mode.";
}

StepResult PrinterSession::QueryVersion(const std::u16string& printer,
                                        ModuleIdentifiers& identifiers) {
    qtlops::OperationRequest request;
    request.kind = qtlops::OperationKind::VersionQuery;
    request.printer = printer;
    StepResult step = Run(std::move(request), qtlloader::kStatusOpeningPort, false);
    const std::string& text = step.outcome.identifiersAfter;
    identifiers = SplitIdentifiers(text.data(), text.size());
    return step;
}

}  // namespace carrow_cli
