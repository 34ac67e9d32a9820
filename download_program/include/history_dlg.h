// The "History..." window: the station's operation history, read only,
// newest first, with a choice of printer. The records come from the same
// store that carrow history lists.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QTableWidget;

namespace qtlloader {

class CHistoryDlg : public QDialog {
  public:
    // The newest kShownRecords are shown; older ones stay in the store.
    static constexpr int kShownRecords = 5000;

    explicit CHistoryDlg(QWidget* parent);

    QTableWidget* table() const { return m_table; }
    QComboBox* printerChoice() const { return m_printers; }
    QLabel* note() const { return m_note; }

  private:
    void Load();
    void ShowPrinter(int index);

    QTableWidget* m_table = nullptr;
    QComboBox* m_printers = nullptr;
    QLabel* m_note = nullptr;
};

}  // namespace qtlloader
