#include "printer_session.h"

#include <cstdlib>

#include "batch_progress_feed.h"
#include "carrow_status_texts.h"
#include "cups_hold.h"
#include "dialogue_timings.h"
#include "program_texts.h"
#include "progress_events.h"
#include "qtl/kernel.h"
#include "qtl/lm_transport.h"
#include "qtl/runtime_dir.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"

namespace carrow_cli {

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
      watch_({[this] { display_.Message(stderr, kFirstInterrupt); },
              [this](const char* cause, int exitStatus) {
                  ReleaseRunningQueueHold();
                  const std::string status = StatusText(library_.status->load());
                  display_.Message(stderr, "carrow: ended at your request (" + std::string(cause) +
                                               "). " + StateAtTheEnd(status));
                  if (onEnd_) {
                      onEnd_(std::string(cause), status, exitStatus);
                  }
              }}) {}

Status PrinterSession::Open() {
    if (const char* monitor = std::getenv("QTL_MONITOR");
        monitor != nullptr && *monitor != '\0' && *monitor != '/') {
        return Failure{kExitFailure,
                       std::string("QTL_MONITOR names the port monitor by the relative name \"") +
                           monitor +
                           "\"; only an absolute path is taken.\nSet it to the full path of "
                           "qtl-monitor (or unset it), then run the command again."};
    }
    // A monitor endpoint that another user controls is refused before
    // anything reaches it.
    const std::string problem = qtl::lm::MonitorEndpointProblem(qtl::MonitorSocketPath());
    if (!problem.empty()) {
        return Failure{kExitFailure,
                       "cannot trust the port monitor: " + problem +
                           ".\nNothing was sent. Remove that folder if it is yours (or ask its "
                           "owner or the administrator to), or set QTL_RUNTIME_DIR to a folder "
                           "that only you can write to, then run the command again."};
    }
    Expected<CarrowLibrary> loaded = LoadCarrow();
    if (!loaded) {
        return loaded.failure();
    }
    library_ = *loaded;
    return {};
}

StepResult PrinterSession::Run(const char16_t* startStatus, bool showPercent,
                               const std::function<DWORD(CarrowLibrary&)>& call,
                               const std::function<void(ProgressFrame&)>& describe) {
    StepResult step;
    library_.progress->store(0.0f);
    library_.status->store(startStatus);
    const double start = qtl::SystemMilliseconds();
    display_.Begin(showPercent);
    const auto show = [&](ProgressFrame frame) {
        if (describe) {
            describe(frame);
        }
        display_.Update(frame);
    };
    const auto tick = [&] {
        const char16_t* status = library_.status->load();
        step.libraryStatusSeen = step.libraryStatusSeen || status != startStatus;
        ProgressFrame frame;
        frame.progress = library_.progress->load();
        frame.status = StatusText(status);
        frame.elapsedMs = qtl::SystemMilliseconds() - start;
        if (batch::ProgressFeed* feed = batch::WorkerProgressFeed()) {
            feed->Send(showPercent ? ClampPercent(frame.progress) : -1, frame.status);
        }
        show(std::move(frame));
    };
    // The first status is shown before the call starts: on a busy machine the
    // library may replace it before the first redraw.
    ProgressFrame first;
    first.status = StatusText(startStatus);
    show(std::move(first));
    step.code = watch_.Run([&] { return call(library_); }, tick, kRedrawMs);
    step.elapsedMs = qtl::SystemMilliseconds() - start;
    step.finalStatus = StatusText(library_.status->load());
    display_.End();
    return step;
}

std::string LoadModeNote(const StepResult& step) {
    const std::u16string finalStatus = qtl::Utf8ToUtf16(step.finalStatus);
    if (qtlops::IsStatus(finalStatus, carrow::kStatusExitLoader)) {
        return "The printer was sent the command to leave its load mode (ESC BEL E); if its "
               "display still shows the load mode, switch it off and on.";
    }
    if (step.code == LDR_LOAD_MODE_FAILED) {
        return "The printer did not confirm its load mode and may still be in it: switch it off "
               "and on before the next try.";
    }
    return step.libraryStatusSeen && qtlops::IsStatus(finalStatus, carrow::kStatusSwitchToLoader)
               ? "The printer may be in its load mode: switch it off and on before the next try."
               : "The printer was not switched into its load mode.";
}

StepResult PrinterSession::QueryVersion(const std::u16string& printer,
                                        ModuleIdentifiers& identifiers) {
    char buffer[QTL_VERSION_BUFFER_SIZE] = {};
    std::u16string name = printer;
    const StepResult step = Run(qtlloader::kStatusOpeningPort, false, [&](CarrowLibrary& library) {
        return library.GetQTLVersion(name.data(), buffer);
    });
    identifiers = SplitIdentifiers(buffer, sizeof buffer);
    if (step.code == 0) {
        Settle(qtlloader::kStatusVersionOk, carrow::kAfterVersionQuerySettleMs);
    }
    return step;
}

void PrinterSession::Settle(const char16_t* status, DWORD ms) {
    Run(status, false, [ms](CarrowLibrary&) {
        Sleep(ms);
        return DWORD{0};
    });
}

}  // namespace carrow_cli
