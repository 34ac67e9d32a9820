// "Find printers...": the serial lines and USB printer nodes of the machine,
// printers of the QTL family first, and the chosen one added to the printer
// table under a name of the family, with the port its kind calls for.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "qtl/devices/port_listing.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qtlloader {

// Where the listed nodes come from (the machine's, unless a test hands in
// its own).
using PortLister = std::function<std::vector<qtl::devices::PortFacts>()>;
// Asks the user a question (title, text): true for Yes. A message box with
// No as its default, unless a test hands in its own.
using Asker = std::function<bool(const QString& title, const QString& text)>;

class FindPrintersDlg : public QDialog {
  public:
    explicit FindPrintersDlg(PortLister lister, QWidget* parent = nullptr, Asker ask = {});

    // The name of the printer added; empty while none was.
    const std::u16string& AddedPrinter() const { return m_added; }

    QTableWidget* Table() const { return m_table; }
    QLineEdit* NameField() const { return m_name; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* RefreshButton() const { return m_refresh; }
    // What the user reads about the chosen node, or why adding failed.
    QLabel* DetailLabel() const { return m_detail; }

  private:
    void Refresh();
    void ShowChosen();
    void Add();
    // Whether the user wants `printer` written: asked when it replaces a
    // printer of the table or uses a node the user may not open.
    bool ConfirmAdding(const qtl::devices::PortFacts& port, const std::u16string& name,
                       const std::string& node);

    PortLister m_lister;
    Asker m_ask;
    std::vector<qtl::devices::PortFacts> m_ports;
    std::u16string m_added;
    QTableWidget* m_table = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_detail = nullptr;
};

// The name proposed for a new printer: `base`, or the first of "base 2",
// "base 3", ... that no printer of the table bears (in any letter case).
std::u16string FreePrinterName(const std::u16string& base);

// Shows the dialog for the machine's nodes; the name of the printer added,
// empty when none was.
std::u16string RunFindPrinters(QWidget* owner, Asker ask = {});

}  // namespace qtlloader
