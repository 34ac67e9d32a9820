// The About box: the program's icon, name and version, and a notice line.
#pragma once

#include <QDialog>

namespace qtlloader {

class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent);
};

}  // namespace qtlloader
