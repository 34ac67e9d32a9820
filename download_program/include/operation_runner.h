// The two worker threads of a download or settings operation: the operation
// thread calls Carrow and the progress thread mirrors nDownloadProgress into
// the progress bar. Neither touches a widget or a dialog member: every change
// they ask for goes to an observer that hands it to the dialog's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "operation_outcome.h"
#include "operation_request.h"
#include "printer_operation_run.h"
#include "qtl/win_types.h"

namespace qtlloader {

// Requests of a running operation, made on its threads, in the order in
// which the dialog must carry them out.
class OperationObserver {
  public:
    virtual ~OperationObserver() = default;
    // Show the status text that m_sStaticSTS points to now.
    virtual void ShowStatusNow() = 0;
    // The reference file that a settings operation uses.
    virtual void ReferenceFileFound(const std::u16string& path) = 0;
    // Set the version fields to single blanks and refresh the fields.
    virtual void ClearVersionFields() = 0;
    // Split the identifiers that the operation returned into the fields.
    virtual void ApplyIdentifiers(const std::string& identifiers) = 0;
    // Post the message that refreshes the bound fields.
    virtual void PostRefreshFields() = 0;
    // Show a message box with its own title and no icon. The operation
    // thread waits until OperationRunner::MessageClosed() is called.
    virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
    // Put the progress bar at `position` (0 to 100).
    virtual void SetProgressPosition(int position) = 0;
    // The operation's step as the operation layer tells it, each time it
    // changes (a step of no kind once the export has returned).
    virtual void ShowStep(const qtlops::ProgressEvent& /*event*/) {}
    // The operation has done its last step: show its result line and give
    // the controls that start operations back.
    virtual void OperationEnded(const OperationOutcome& outcome) = 0;
};

// The progress bar position for a progress value: clamped to 0..100, with
// anything that is not a number shown as 0.
int ProgressPosition(float progress);

class OperationRunner {
  public:
    // Fixed waits, in system milliseconds (scaled by QTL_TIME_SCALE).
    static constexpr DWORD kSplitDelay = 3000;
    static constexpr DWORD kProgressResetDelay = 3000;
    // The progress bar is updated at most this often.
    static constexpr DWORD kProgressInterval = 50;

    explicit OperationRunner(OperationObserver& observer);
    // Ends the closing waits of the last operation and waits for its threads.
    ~OperationRunner();
    OperationRunner(const OperationRunner&) = delete;
    OperationRunner& operator=(const OperationRunner&) = delete;

    // The busy flag: set from the start of an operation until Carrow has
    // returned (and during a version query, which sets it itself).
    bool Busy() const { return busy_.load(); }
    void SetBusy(bool busy) { busy_.store(busy); }

    // Threads of an earlier operation still alive (in their closing waits).
    bool HasThreads() const { return operation_.joinable() || progress_.joinable(); }

    // Starts an operation on its own copy of `request`; the caller has made
    // sure that the runner is not busy. An earlier operation's threads, still
    // in their closing waits, are hurried to their end and joined first, so
    // that two operations never overlap.
    void Start(OperationRequest request);

    // Hurries the threads of an ended operation through their closing waits
    // and joins them. Called while busy, it waits until Carrow has returned.
    void Finish();

    // The message box that the operation thread asked for has been closed.
    void MessageClosed();

  private:
    void RunOperation(OperationRequest request);
    void RunProgress();
    // The layer's progress callback: hands each new step to the observer.
    std::function<void(const qtlops::ProgressUpdate&)> StepForwarder();
    // Returns early when hurried.
    void WaitUnlessHurried(DWORD ms);
    void ShowMessageAndWait(const std::string& text, const char* title);
    // Ends an operation that stopped before calling the library: `message`
    // in an error box, `reason` (or the message when empty) in the result
    // line.
    void EndRefused(OperationOutcome outcome, const std::string& message,
                    const std::string& reason);

    OperationObserver& observer_;
    std::atomic<bool> busy_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool hurry_ = false;
    bool messageClosed_ = false;

    std::thread operation_;
    std::thread progress_;
};

}  // namespace qtlloader
