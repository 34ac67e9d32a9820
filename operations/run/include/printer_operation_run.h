// One printer operation end to end, for both front ends: the check of the
// file, the hold of the print queues, the Carrow export on a worker thread
// of its own with its progress as typed events, the settle wait, the verdict,
// the history record, and a structured outcome. The front ends render the
// outcome and the events; the services the layer calls are interfaces, so
// that the library, the print scheduler and the history store can each be a
// stand-in in tests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carrow_api.h"
#include "download_file_check.h"
#include "download_trust.h"
#include "download_verdict.h"
#include "progress_events.h"
#include "result_report.h"
#include "settings_keys.h"

namespace qtlops {

// The download library's log, which it opens in the current folder as it
// loads; the history keeps a copy beside a record.
inline constexpr char kCarrowLogName[] = "Carrow.log";

// The exports of the download library (Carrow), as the layer calls them.
class CarrowExports {
  public:
    virtual ~CarrowExports() = default;
    virtual DWORD Download(char16_t* printer, const char16_t* file, DLFileType type,
                           char* identifiers) = 0;
    virtual DWORD GetQTLVersion(char16_t* printer, char* identifiers) = 0;
    virtual DWORD LoadSettings(char16_t* printer, const char16_t* send, const char16_t* reference,
                               const char16_t* create, DLFileType type, char* identifiers,
                               IniHeader header) = 0;
    // The library's two published variables.
    virtual float Progress() = 0;
    virtual const char16_t* Status() = 0;
};

// The print queues on the printer's node, held while the operation runs.
class PrintQueueHold {
  public:
    virtual ~PrintQueueHold() = default;
    // False, with the reason, when they cannot be held: the printer is not
    // touched.
    virtual bool Hold(const std::u16string& printer, std::string& refusal) = 0;
    virtual void Release() = 0;
};

enum class OperationKind { VersionQuery, Download, SettingsRead, SettingsWrite };

// "version", "download", "settings read", "settings write".
const char* OperationName(OperationKind kind);

struct OperationOutcome;

// A download's file as the front end had it checked (CheckDownloadFile, then
// CheckDownloadTrust) before it touched the printer, so that it can tell the
// checks' results before a version query that precedes the download: the
// layer sends the checked copy and does not check the file again.
struct CheckedDownloadFile {
    carrow_verdict::DownloadFileFacts facts;
    qtl::trust::FileTrust trust;
    std::shared_ptr<qtl::trust::PrivateCopy> copy;
};

struct OperationRequest {
    OperationKind kind = OperationKind::VersionQuery;
    std::u16string printer;
    DLFileType type = DL_MOD;  // a download's type
    bool usbPort = false;      // the printer's port is a USB port (its waits are others)
    // The file to download or the settings file to send (UTF-8); empty for
    // a settings read.
    std::string file;
    // The settings file a settings read creates (UTF-8); passed to the
    // library as it is given in both settings operations.
    std::string createFile;
    std::string reference;  // the settings' reference file (UTF-8)
    IniHeader header{};     // a settings read's header texts
    // Called once the print queues are held, just before the export starts.
    std::function<void()> beforeExport;
    // Called once the export has ended and the outcome is known, before the
    // settle wait (a front end shows the verdict while the printer settles).
    std::function<void(const OperationOutcome&)> beforeSettle;
    // The identifiers read before, when they were.
    std::optional<std::string> identifiersBefore;
    // A bad signature goes through where the policy requires none.
    bool forceSignature = false;
    // The download's file, already checked; none: the layer checks it.
    std::optional<CheckedDownloadFile> checkedFile;
    // Whether a download that failed is followed by the settle wait too (the
    // dialog shows its failure meanwhile); carrow ends at once, its message
    // says what the printer may have been left in.
    bool settleAfterFailedDownload = true;
};

// Everything an operation ended with, for each front end to tell.
struct OperationOutcome {
    OperationKind kind = OperationKind::VersionQuery;
    // The file was refused before the printer was touched: by the file
    // check, or by the site's policy on signed files.
    std::optional<FileRefusal> fileRefusal;
    bool signatureRefused = false;
    // A settings transfer's reference file was refused (binary, too large,
    // more parameters than a printer has) before the printer was touched.
    bool referenceRefused = false;
    // The signature check of a download's file.
    std::optional<qtl::trust::FileTrust> trust;
    // Why nothing reached the printer (the file's reason, the queues'), or
    // empty when the export was called.
    std::string refusal;
    // The export was called and returned `result`.
    bool called = false;
    DWORD result = 0;
    std::string resultName;  // "LDR_LOAD_MODE_FAILED"; empty when unnamed
    // The wording of the result for each audience: the dialog's ("try
    // again") and carrow's (its commands and options). A front end adds what
    // it finds out about the printer's node (qtlloader::ResultReport,
    // qtlloader::ExplainCommandLineResult).
    qtlloader::ResultExplanation dialogWording;
    qtlloader::ResultExplanation commandLineWording;
    // A download's verdict.
    std::optional<carrow_verdict::VerdictOutcome> verdict;
    carrow_verdict::DownloadFileFacts file;
    std::optional<std::string> identifiersBefore;
    std::string identifiersAfter;  // 8-bit text, up to its first zero
    std::size_t identifierCount = 0;
    // The keys a settings transfer did not read or did not send.
    std::vector<qtlloader::LeftOutSetting> keysLeftOut;
    // A stop was asked for: before the export (it was not called) or while
    // it ran (it ran to its end; it cannot be cancelled).
    bool interrupted = false;
    double operationMs = 0;  // the export, system milliseconds
    double settleMs = 0;     // the settle wait after it

    // Whether the operation did what was asked.
    bool Succeeded() const;
};

// One event of the operation's progress, with the library's own values.
struct ProgressUpdate {
    ProgressEvent event;
    const char16_t* status = nullptr;  // the library's status text
    float progress = 0;                // its progress value
    double elapsedMs = 0;              // since the export began
};

// The record the history keeps; the history store writes it.
class OperationHistory {
  public:
    virtual ~OperationHistory() = default;
    virtual void Record(const OperationRequest& request, const OperationOutcome& outcome) = 0;
};

struct OperationServices {
    CarrowExports& exports;
    PrintQueueHold& queues;
    OperationHistory* history = nullptr;  // none: nothing is recorded
    // Waits `ms` system milliseconds (the settle wait); the default sleeps.
    std::function<void(DWORD ms)> wait = {};
    // Called on the calling thread at the start, every `tickMs` and at the end
    // of the export, and once for the settle wait.
    std::function<void(const ProgressUpdate&)> progress = {};
    DWORD tickMs = 200;
    // Set by the front end to stop before the next step.
    const std::atomic<bool>* stop = nullptr;
};

// Runs `request` to its end. Only one operation runs at a time in a
// process (the library's rule); the front ends keep to it.
OperationOutcome RunPrinterOperation(const OperationRequest& request,
                                     const OperationServices& services);

}  // namespace qtlops
