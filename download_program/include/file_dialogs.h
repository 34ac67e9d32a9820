// The open-file and save-file dialogs, behind a seam that tests replace.
#pragma once

#include <QString>

namespace qtlloader {

struct FileDialogRequest {
    QString defaultExtension;  // added when the typed name has none
    QString initialName;       // may be a pattern such as "*.MOD"
    QString filter;            // "Name|pattern|Name|pattern||"
};

struct FileChoice {
    QString path;    // full path; empty after a cancel
    QString folder;  // the chosen file's folder
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // An existing file to read; no read-only check box.
    virtual FileChoice OpenFile(const FileDialogRequest& request) = 0;
    // A file to create; an existing one is replaced only after the user
    // confirmed it.
    virtual FileChoice SaveFile(const FileDialogRequest& request) = 0;
};

// "Binary Files (*.MOD)|*.MOD|All Files (*.*)|*.*||" as the filters of a Qt
// file dialog. Patterns match as on the system the files come from: without
// regard to letter case ("*.MOD" also finds "fw.mod"); "*.*" is every file.
QStringList QtNameFilters(const QString& filter);

// Qt's file dialogs.
class ScreenFileDialogs : public FileDialogs {
  public:
    FileChoice OpenFile(const FileDialogRequest& request) override;
    FileChoice SaveFile(const FileDialogRequest& request) override;
};

}  // namespace qtlloader
