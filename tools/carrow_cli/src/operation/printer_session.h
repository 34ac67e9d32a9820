// One command's work with the printer: the download library, the live view
// and Ctrl-C, and the steps (operations of the operation layer) run one after
// the other.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "carrow_library.h"
#include "command_line.h"
#include "module_identifiers.h"
#include "operation_loop.h"
#include "printer_operation_run.h"
#include "progress_display.h"
#include "progress_phase.h"

namespace carrow_cli {

struct StepResult {
    DWORD code = 0;
    double elapsedMs = 0;  // system milliseconds
    // Whether the library published a status of its own during the step (it
    // got past connecting to the printer).
    bool libraryStatusSeen = false;
    // The library's status when the call returned ("Exit loader mode" after
    // it sent the printer the command to leave its load mode).
    std::string finalStatus;
    // What the operation layer reported.
    qtlops::OperationOutcome outcome;
};

// What a failed version query left the printer in, for its message.
std::string LoadModeNote(const StepResult& step);

class PrinterSession {
  public:
    explicit PrinterSession(const CommandLine& line);

    // Loads the download library.
    Status Open();

    // Runs `request` through the operation layer on a worker thread while
    // the view shows the layer's progress (starting with `startStatus`, a
    // text that lives for the whole run) and, with `showPercent`, its
    // progress value, then the settle wait the layer asks for. The print
    // queues are the command's (PrinterWork holds them for its whole life);
    // the history record is the command's too.
    StepResult Run(qtlops::OperationRequest request, const char16_t* startStatus, bool showPercent);

    // GetQTLVersion into `identifiers`. After a successful query the layer
    // waits, as the dialog program does, until the printer has left its load
    // mode (the library does not wait for that after a query), so that the
    // next operation, of this command or the next, finds it ready.
    StepResult QueryVersion(const std::u16string& printer, qtlops::ModuleIdentifiers& identifiers);

    // Whether Ctrl-C has been pressed: no further step should start.
    bool Interrupted() { return watch_.Interrupted(); }
    // Called when a second Ctrl-C, SIGTERM or SIGHUP ends the tool during a step,
    // with the cause, the library's last status and the exit status, so
    // that the history keeps what was known.
    void OnEnd(std::function<void(const std::string&, const std::string&, int)> onEnd) {
        onEnd_ = std::move(onEnd);
    }

    qtlops::LoadedCarrow& library() { return *library_; }

  private:
    // The view of the layer's progress update, on the layer's thread.
    void ShowUpdate(const qtlops::ProgressUpdate& update, StepResult& step);
    // Redraws the settle wait's elapsed time, on this thread.
    void Redraw();
    void Show(ProgressFrame frame, const qtlops::ProgressEvent& event);

    qtlops::LoadedCarrow* library_ = nullptr;
    // The view is drawn from the layer's thread and from this one (Ctrl-C).
    std::mutex viewMutex_;
    ProgressDisplay display_;
    PhaseText phases_;
    const char16_t* startStatus_ = nullptr;
    bool showPercent_ = false;
    double settleStart_ = -1;  // system ms; negative while not settling
    std::string settleStatus_;
    std::function<void(const std::string&, const std::string&, int)> onEnd_;
    InterruptWatch watch_;
};

}  // namespace carrow_cli
