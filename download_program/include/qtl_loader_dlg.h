// The main dialog: the printer and file choice, the version query, the
// download and settings operations with their status and progress display.
#pragma once

#include <QDialog>
#include <QEvent>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "carrow_api.h"
#include "dialog_template.h"
#include "file_dialogs.h"
#include "file_types.h"
#include "message_presenter.h"
#include "operation_runner.h"
#include "printer_catalog.h"
#include "session_recording.h"
#include "version_info.h"

class QAction;
class QLabel;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qtlloader {

class DropDownList;
class ElidingLabel;
class StretchingArea;

// Posted by the operation thread: refresh the bound fields.
inline const QEvent::Type WM_REFRESH_FIELDS = static_cast<QEvent::Type>(QEvent::User + 1);

// The services the dialog uses, replaced by tests.
struct DialogServices {
    MessagePresenter& messages;
    FileDialogs& files;
    PrinterCatalog& printers;
};

class CQTLLoaderDlg : public QDialog, private OperationObserver {
  public:
    static constexpr DWORD kStatusPeriod = 1000;
    // The window's default width shows an identifier of this many characters
    // whole.
    static constexpr int kIdentifierCharacters = 40;

    explicit CQTLLoaderDlg(const DialogServices& services, QWidget* parent = nullptr);
    ~CQTLLoaderDlg() override;

    // State that tests read.
    const std::u16string& BasePath() const { return m_sBasePath; }
    const std::u16string& PrinterName() const { return m_sPrinterName; }
    const std::u16string& ActivePrinter() const { return m_sActivePrinter; }
    DLFileType FileType() const { return m_eFileType; }
    const std::u16string& FilePath() const { return m_sFilePath; }
    const std::u16string& IniOutPath() const { return m_sIniOutPath; }
    const std::u16string& RefPath() const { return m_sRefPath; }
    const VersionFields& Versions() const { return m_version; }
    const ModuleStrings& Modules() const { return m_modules; }
    bool Busy() const { return m_runner.Busy(); }
    // The file and type that "Download" sends: the last file-type choice.
    DLFileType DownloadType() const { return m_downloadType; }
    const std::u16string& DownloadPath() const { return m_downloadPath; }
    // The identifiers of the version fields, one "Label: identifier" a line.
    QString IdentifiersText() const;
    // An operation's threads are still alive (running or in closing waits).
    bool HasOperationThreads() const { return m_runner.HasThreads(); }

  protected:
    bool event(QEvent* event) override;
    // Ending the dialog ("Exit", the close box, Escape) is refused while an
    // operation runs: its threads must not outlive the dialog.
    void done(int result) override;

  private:
    class QueryGuard;

    // Start-up.
    void BuildWindow();
    void BuildMenu(QMenuBar* menu);
    void FillFileTypeList();
    void FillPrinterList();
    // Resumes the print queues an earlier run left paused; the result line
    // names them.
    void ResumeLeftQueueHolds();
    void PlaceControls(const ControlTemplate& control, QWidget* widget);
    int DefaultWidth() const;

    // Control events.
    void OnStatusTimer();
    void OnConnect();
    void OnDownload();
    void OnFileTypeChosen(int position);
    void OnPrinterChosen(int position);
    void OnReadSetting();
    void OnWriteSetting();
    void OnAbout();
    void OnCopyIdentifiers();
    // "Record the next operation...": asks where to save the recording of
    // the next operation's session with the printer.
    void OnRecordNextOperation();
    // The next operation (`operation`: "version", "download", ...) begins:
    // the recording asked for starts; a failure is shown and the operation
    // runs unrecorded.
    void BeginRecording(const std::u16string& printer, const char* operation);
    // The operation has ended: the recording is complete and the user is
    // told where it is.
    void EndRecording();

    // Operations.
    void QueryVersion();
    void StartOperation(DLFileType type, const std::u16string& filePath);
    // Disables every control that starts an operation while one runs, and
    // gives them back (as the choices made allow) after it.
    void HoldOperationControls(bool hold);
    // Enter starts the next step: "Download" once a file is chosen, else
    // "Connect to Device".
    void UpdateDefaultButton();
    void ShowResultLine(const OperationOutcome& outcome);
    std::string DeviceNodeOf(const std::u16string& printer) const;
    void RefreshFields();
    void ShowStatus(const char16_t* text);
    // The operation layer's step: its figures in the progress bar, its
    // sentence as the status line's tip; nothing for a step it does not tell.
    void RenderStep(const qtlops::ProgressEvent& event);
    std::u16string ChooseDownloadFile(const FileTypeEntry& entry);
    // Shows the chosen file's signature under its name.
    void ShowSignature();
    // Runs `work` on a worker thread while this thread keeps the window
    // painted; the query's guard drops the input given meanwhile.
    void RunWhileOnlyPainting(const std::function<void()>& work);
    // The version fields, module strings and the verdict's identifiers
    // belong to the printer they were read from: another printer starts
    // without them.
    void ForgetIdentifiersUnlessOf(const std::u16string& printer);

    // Requests of the operation threads, carried out on this thread.
    void ShowStatusNow() override;
    void ReferenceFileFound(const std::u16string& path) override;
    void ClearVersionFields() override;
    void ApplyIdentifiers(const std::string& identifiers) override;
    void PostRefreshFields() override;
    void ShowMessage(const std::string& text, const std::string& title) override;
    void SetProgressPosition(int position) override;
    void ShowStep(const qtlops::ProgressEvent& event) override;
    void OperationEnded(const OperationOutcome& outcome) override;

    DialogServices m_services;

    std::u16string m_sBasePath;
    std::u16string m_sPrinterName;
    std::u16string m_sActivePrinter;
    DLFileType m_eFileType = DL_MOD;
    std::array<char, QTL_VERSION_BUFFER_SIZE> m_pVersionBuf{};
    std::u16string m_sFilePath;
    std::u16string m_sIniOutPath;
    std::u16string m_sRefPath;
    std::u16string m_sFileDisplay;
    VersionFields m_version;
    ModuleStrings m_modules;

    // The last file-type choice, kept apart from the settings commands'
    // type and path so that "Download" always sends the chosen file.
    DLFileType m_downloadType = DL_MOD;
    std::u16string m_downloadPath;
    // The printer's identifiers as last read (query or download); none
    // after a failed query. A download's verdict compares with them.
    std::optional<std::string> m_identifiersBefore;
    // "ReadSetting" may be chosen: the last version query succeeded.
    bool m_readSettingAllowed = false;
    // The printer whose identifiers the version fields show.
    std::u16string m_identifiersPrinter;
    // An operation holds the controls that start operations.
    bool m_controlsHeld = false;
    // Numbers the operations, so that the end of an earlier one never gives
    // the controls back while a later one runs.
    unsigned m_operationSerial = 0;

    bool m_indicatorToggle = false;

    std::map<int, QWidget*> m_controls;
    DropDownList* m_fileTypeList = nullptr;
    DropDownList* m_printerList = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_connect = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_indicator = nullptr;
    ElidingLabel* m_result = nullptr;
    ElidingLabel* m_signature = nullptr;
    StretchingArea* m_client = nullptr;
    QPushButton* m_exit = nullptr;
    QAction* m_readSetting = nullptr;
    QAction* m_writeSetting = nullptr;
    QAction* m_about = nullptr;
    QAction* m_copy = nullptr;
    QTimer* m_statusTimer = nullptr;

    // The file the next operation is recorded into (empty: none) and the
    // recording of the running operation.
    std::string m_recordNextPath;
    operations::SessionRecording m_recording;

    OperationRunner m_runner{*this};
};

}  // namespace qtlloader
