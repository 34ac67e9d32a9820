// Stand-ins for the dialog's services and helpers shared by the tests.
#pragma once

#include <QAction>
#include <QSettings>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control_ids.h"
#include "file_dialogs.h"
#include "message_presenter.h"
#include "printer_catalog.h"
#include "qtl_loader_dlg.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace qtlloader::testing {

// A download sends a private copy of the checked bytes under the file's own
// name: empty when the library was given `sent` holding `sentBytes` for
// `file`, else what differs.
std::string CheckedCopyMismatch(const std::u16string& sent, const std::string& sentBytes,
                                const std::u16string& file);

// A folder made with mkdtemp, removed with its content at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content = "x") const;

  private:
    std::filesystem::path path_;
};

struct ShownMessage {
    bool warning;  // the framework's kind (title "QTLLoader", warning icon)
    QString text;
    QString title;
};

class RecordingPresenter : public MessagePresenter {
  public:
    void Warn(QWidget* owner, const QString& text) override;
    void Tell(QWidget* owner, const QString& text, const QString& title) override;
    // Records the question and answers from `answers` (Yes when empty), or
    // leaves the answer to `askHook` when one is set.
    bool Ask(QWidget* owner, const QString& text, const QString& title) override;
    std::function<bool(QWidget* owner, const QString& text, const QString& title)> askHook;
    std::vector<ShownMessage> shown;
    std::vector<ShownMessage> asked;
    std::deque<bool> answers;
};

// Answers the file dialogs from a queue of choices (a cancel when empty).
class ScriptedFileDialogs : public FileDialogs {
  public:
    FileChoice OpenFile(const FileDialogRequest& request) override;
    FileChoice SaveFile(const FileDialogRequest& request) override;
    void Answer(const QString& path);  // folder: the path's folder
    void Cancel();

    std::deque<FileChoice> answers;
    std::vector<FileDialogRequest> openRequests;
    std::vector<FileDialogRequest> saveRequests;
};

class FakePrinterCatalog : public PrinterCatalog {
  public:
    std::vector<std::u16string> PrinterNames() override { return names; }
    bool HasDefaultPrinter() override { return hasDefault; }
    std::string DeviceNode(const std::u16string& printer) override {
        const auto found = devices.find(printer);
        return found != devices.end() ? found->second : std::string();
    }
    bool OnUsbPort(const std::u16string& printer) override {
        return std::find(usbPrinters.begin(), usbPrinters.end(), printer) != usbPrinters.end();
    }
    std::vector<std::u16string> names;
    std::map<std::u16string, std::string> devices;
    std::vector<std::u16string> usbPrinters;  // the printers on a USB port
    bool hasDefault = true;
};

// The settings store of the test: a fresh folder per fixture.
class SettingsSandbox {
  public:
    SettingsSandbox();
    // The store's file ("Talvik/QTLLoader.conf" below the folder).
    std::filesystem::path File() const;
    void Set(const QString& name, const QString& value);
    QString Get(const QString& name) const;

  private:
    TempDir dir_;
};

// The control of the dialog that carries `id` in its control-id property.
QWidget* FindControl(QWidget* dialog, int id);
template <typename T>
T* Control(QWidget* dialog, int id) {
    return qobject_cast<T*>(FindControl(dialog, id));
}
// The menu command with that id.
QAction* FindCommand(QWidget* dialog, int id);
// Text of a label control.
QString LabelText(QWidget* dialog, int id);

// Processes events until `condition` holds or a generous limit passes.
bool WaitFor(const std::function<bool()>& condition, int limitMs = 10000);

// A dialog with recording services.
class DialogHarness {
  public:
    explicit DialogHarness(std::vector<std::u16string> printers = {u"Talvik A"},
                           bool hasDefault = true);
    ~DialogHarness();
    CQTLLoaderDlg& dialog() { return *dialog_; }
    // Creates the dialog (reads the store and the catalog now) and shows it.
    CQTLLoaderDlg& Open();

    RecordingPresenter messages;
    ScriptedFileDialogs files;
    FakePrinterCatalog printers;

  private:
    std::unique_ptr<CQTLLoaderDlg> dialog_;
};

}  // namespace qtlloader::testing
