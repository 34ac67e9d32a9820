// One command's work with the printer: the download library, the live view
// and Ctrl-C, and the steps (library calls) run one after the other.
#pragma once

#include <functional>
#include <string>

#include "carrow_library.h"
#include "command_line.h"
#include "module_identifiers.h"
#include "operation_loop.h"
#include "progress_display.h"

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
};

// What a failed version query left the printer in, for its message.
std::string LoadModeNote(const StepResult& step);

class PrinterSession {
  public:
    explicit PrinterSession(const CommandLine& line);

    // Loads the download library.
    Status Open();

    // Runs `call` on a worker thread while the view shows the library's
    // status (starting with `startStatus`, a text that lives for the whole
    // run) and, with `showPercent`, its progress. `describe`, when given,
    // adds the phase and figures to each frame before it is shown.
    StepResult Run(const char16_t* startStatus, bool showPercent,
                   const std::function<DWORD(CarrowLibrary&)>& call,
                   const std::function<void(ProgressFrame&)>& describe = {});

    // GetQTLVersion into `identifiers`. After a successful query it waits,
    // as the dialog program does, until the printer has left its load mode
    // (the library does not wait for that after a query), so that the next
    // operation, of this command or the next, finds it ready.
    StepResult QueryVersion(const std::u16string& printer, ModuleIdentifiers& identifiers);

    // Waits `ms` system milliseconds with `status` shown: the printer leaves
    // its load mode.
    void Settle(const char16_t* status, DWORD ms);

    // Whether Ctrl-C has been pressed: no further step should start.
    bool Interrupted() { return watch_.Interrupted(); }
    // Called when a second Ctrl-C or SIGTERM ends the tool during a step,
    // with the cause, the library's last status and the exit status, so
    // that the history keeps what was known.
    void OnEnd(std::function<void(const std::string&, const std::string&, int)> onEnd) {
        onEnd_ = std::move(onEnd);
    }

    CarrowLibrary& library() { return library_; }
    ProgressDisplay& display() { return display_; }

  private:
    CarrowLibrary library_;
    ProgressDisplay display_;
    std::function<void(const std::string&, const std::string&, int)> onEnd_;
    InterruptWatch watch_;
};

}  // namespace carrow_cli
