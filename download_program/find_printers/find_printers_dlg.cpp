/*
 * Shows the computer's printer nodes in a dialog and enters the chosen one in the printer table.
 * The lister fills m_ports, and table row i stands for m_ports[i]; Refresh replaces both together,
 * and ShowChosen and Add look the current row up there. Add checks the name, asks through
 * ConfirmAdding where a question is due, writes the entry and closes the dialog. Questions go
 * through m_ask, so a caller can answer them without a message box.
 */
#include "find_printers_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "printer_entry.h"
#include "qtl/devices/node_access.h"
#include "qtl/spooler.h"
#include "qtl/text.h"

namespace qtlloader {

namespace {

using qtl::devices::PortFacts;

// Add compares this prefix with letter case. The suggested name in ShowChosen and the error text
// in Add spell it out again, so the three must change together.
constexpr char16_t kFamilyPrefix[] = u"Talvik";

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Add writes this path to the printer table, so an entry keeps pointing at the device after
// replugging whenever the node has a stable path.
std::string PreferredPath(const qtl::devices::DeviceNode& node) {
    return node.stablePath.empty() ? node.path : node.stablePath;
}

std::string AccessColumn(const PortFacts& port) {
    if (port.access.mayOpen) {
        return "you may open it";
    }
    // Tested before the group, so that a user who has already joined is told to log in again and
    // not to join.
    if (port.access.joinedButNotLoggedIn) {
        return "log in again";
    }
    if (!port.access.groupToJoin.empty()) {
        return "join the group " + port.access.groupToJoin;
    }
    return "no access";
}

std::string UsbColumn(const qtl::devices::DeviceNode& node) {
    if (node.vendorId.empty()) {
        return "-";
    }
    std::string text = node.vendorId + ":" + node.productId;
    // Pointers in the list spare a copy of each string. Empty parts are left out, so no double
    // blank appears: vendor "1234", product id "5678" and serial "A1" give "1234:5678 A1".
    for (const std::string* part : {&node.product, &node.serial}) {
        if (!part->empty()) {
            text += " " + *part;
        }
    }
    return text;
}

std::string PrinterColumn(const PortFacts& port) {
    std::string text;
    for (const std::string& name : port.printers) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "-" : text;
}

bool AskWithMessageBox(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Names and paths are shown literally; by default Qt may take text that looks like markup for
    // rich text.
    box.setTextFormat(Qt::PlainText);
    // Pressing Enter without reading declines, and only an explicit Yes returns true.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

// Reads the table once and tries base, then "base 2", "base 3" and so on, ignoring letter case,
// until no printer has the name. The name is free only as of that reading, so ConfirmAdding looks
// it up again before anything is written.
std::u16string FreePrinterName(const std::u16string& base) {
    const std::vector<qtl::spooler::PrinterRecord> printers = qtl::spooler::ListPrinters();
    const auto taken = [&](const std::u16string& name) {
        return std::any_of(printers.begin(), printers.end(), [&](const auto& printer) {
            return qtl::EqualsIgnoreCase(printer.name, name);
        });
    };
    std::u16string name = base;
    for (int number = 2; taken(name); ++number) {
        name = base + u" " + qtl::Utf8ToUtf16(std::to_string(number));
    }
    return name;
}

FindPrintersDlg::FindPrintersDlg(PortLister lister, QWidget* parent, Asker ask)
    : QDialog(parent), m_lister(std::move(lister)), m_ask(std::move(ask)) {
    // Without an asker from the caller, questions open a message box owned by this dialog.
    if (!m_ask) {
        m_ask = [this](const QString& title, const QString& text) {
            return AskWithMessageBox(this, title, text);
        };
    }
    setWindowTitle(QStringLiteral("Find printers"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral(
        "Serial lines and USB printer nodes of this computer (printers of the QTL family "
        "first):")));
    m_table = new QTableWidget(0, 5, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Node"), QStringLiteral("Kind"),
                                        QStringLiteral("USB device"), QStringLiteral("Access"),
                                        QStringLiteral("Printer")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);

    m_detail = new QLabel(this);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_detail);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Printer name:")));
    m_name = new QLineEdit(this);
    nameRow->addWidget(m_name);
    layout->addLayout(nameRow);

    auto* buttons = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(m_refresh);
    buttons->addStretch();
    buttons->addWidget(m_add);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(m_add, &QPushButton::clicked, this, [this] { Add(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { ShowChosen(); });
    resize(760, 360);
    // Comes last because Refresh uses the table, the labels, the name field and the Add button
    // created above.
    Refresh();
}

// Reloads the nodes in the order the lister gives them; nothing is sorted here, and sorting the
// table alone would break the match between rows and m_ports.
void FindPrintersDlg::Refresh() {
    m_ports = m_lister ? m_lister() : std::vector<PortFacts>{};
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(m_ports.size()));
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
        const PortFacts& port = m_ports[i];
        const int row = static_cast<int>(i);
        const std::string node = PreferredPath(port.node) + (port.family ? "  [QTL family]" : "");
        const std::string columns[] = {node, std::string(qtl::devices::KindText(port.node.kind)),
                                       UsbColumn(port.node), AccessColumn(port),
                                       PrinterColumn(port)};
        // The count must agree with the columns array and with the five columns set up in the
        // constructor. The table takes ownership of each item.
        for (int column = 0; column < 5; ++column) {
            m_table->setItem(row, column, new QTableWidgetItem(Text(columns[column])));
        }
    }
    m_table->resizeColumnsToContents();
    if (m_ports.empty()) {
        m_detail->setText(QStringLiteral(
            "No serial line, USB-serial adapter or USB printer node was found. Plug the printer "
            "in and switch it on, then press Refresh."));
        m_add->setEnabled(false);
        return;
    }
    m_add->setEnabled(true);
    m_table->selectRow(0);
    // Called directly because selecting a row that is already selected sends no change signal, and
    // the details would still describe the old list.
    ShowChosen();
}

// Runs on each change of selection and at the end of a Refresh that found nodes. It also replaces
// the name field, so a name typed earlier is lost.
void FindPrintersDlg::ShowChosen() {
    const int row = m_table->currentRow();
    // The current row is -1 when there is none, and this slot can run while Refresh is still
    // resizing the table.
    if (row < 0 || row >= static_cast<int>(m_ports.size())) {
        return;
    }
    const PortFacts& port = m_ports[static_cast<std::size_t>(row)];
    std::string detail = port.node.path;
    if (!port.node.stablePath.empty()) {
        detail += " (stays " + port.node.stablePath + " when plugged in again)";
    }
    if (!port.node.deviceId.empty()) {
        detail += "\nDevice id: " + port.node.deviceId;
    }
    if (port.holder) {
        detail += "\nIn use by " +
                  (port.holder->program.empty() ? "a program" : port.holder->program) +
                  " (process " + std::to_string(port.holder->pid) + ").";
    }
    if (!port.access.mayOpen) {
        detail +=
            "\n" + qtl::devices::AccessDeniedAdvice(port.node.path, port.ownership, port.access);
    }
    m_detail->setText(Text(detail));
    // A name no printer of the table bears: Add never replaces a printer
    // unless the user types its name and says so.
    const std::string product = port.node.product.empty() ? "QTL7300" : port.node.product;
    m_name->setText(
        QString::fromStdU16String(FreePrinterName(qtl::Utf8ToUtf16("Talvik " + product))));
}

// Returns true at once when the name is new and the node may be opened. A name already in the
// table asks about replacing it, and a node without access asks about adding it anyway; when both
// hold, one question covers both.
bool FindPrintersDlg::ConfirmAdding(const PortFacts& port, const std::u16string& name,
                                    const std::string& node) {
    const QString shownName = QString::fromStdU16String(name);
    QString access;
    if (!port.access.mayOpen) {
        access = QStringLiteral("\n\nYou may not open %1 yet: %2")
                     .arg(Text(node), Text(qtl::devices::AccessDeniedAdvice(
                                          port.node.path, port.ownership, port.access)));
    }
    if (const auto existing = qtl::spooler::FindPrinter(name)) {
        // The values go into a single arg call, which fills the place markers in one pass, so a
        // "%1" inside a printer name is not replaced. The access text is joined on afterwards for
        // the same reason.
        const QString text =
            QStringLiteral(
                "The printer table already holds a printer named \"%1\".\n\n"
                "Old node: %2\nNew node: %3\n\n"
                "Replace it? Every user of this computer reaches \"%1\" through the new node "
                "from then on.")
                .arg(QString::fromStdU16String(existing->name),
                     QString::fromStdU16String(existing->device), Text(node)) +
            access;
        return m_ask(QStringLiteral("Replace a printer"), text);
    }
    if (!port.access.mayOpen) {
        return m_ask(
            QStringLiteral("Add a printer"),
            QStringLiteral("Add \"%1\" on %2 to the printer table?").arg(shownName, Text(node)) +
                access + QStringLiteral("\n\nThe printer works once you may open it."));
    }
    return true;
}

// Each refusal or failure leaves the dialog open with the reason in the detail label, so the user
// can correct the entry and press Add again.
void FindPrintersDlg::Add() {
    const int row = m_table->currentRow();
    if (row < 0 || row >= static_cast<int>(m_ports.size())) {
        m_detail->setText(QStringLiteral("Choose a node in the list first."));
        return;
    }
    const std::u16string name = m_name->text().trimmed().toStdU16String();
    // This also turns away an empty name, since surrounding blanks were trimmed above.
    if (!name.starts_with(kFamilyPrefix)) {
        m_detail->setText(QStringLiteral(
            "The printer's name must begin with \"Talvik\", so that the printer list shows it."));
        return;
    }
    if (name.find(u'\\') != std::u16string::npos) {
        m_detail->setText(QStringLiteral("A printer's name cannot hold a backslash."));
        return;
    }
    // A reference into m_ports: the list must not be reloaded before the write below, not even by
    // an asker running inside ConfirmAdding.
    const PortFacts& port = m_ports[static_cast<std::size_t>(row)];
    const std::string node = PreferredPath(port.node);
    if (!ConfirmAdding(port, name, node)) {
        m_detail->setText(QStringLiteral("Nothing was written: the printer table is as it was."));
        return;
    }
    // Ports are collected without the printer of this name, so an entry being replaced does not
    // block its own port name.
    const std::string portName =
        qtl::devices::NextPortName(port.node.kind, qtlops::PortsUsedBesides(name));
    if (const DWORD code = qtlops::WriteFamilyPrinter(name, portName, node, false); code != 0) {
        m_detail->setText(
            Text(qtlops::TableWriteFailure(code, "write", qtlloader::Audience::Dialog)));
        return;
    }
    // Set before accept(), which ends the dialog's exec(), so the name is in place when the caller
    // resumes.
    m_added = name;
    accept();
}

// The lister describes the machine anew on each call, so Refresh notices printers plugged in while
// the dialog is open. An empty asker selects the message box.
std::u16string RunFindPrinters(QWidget* owner, Asker ask) {
    FindPrintersDlg dialog(
        [] { return qtl::devices::DescribePorts(qtl::devices::MachineContext()); }, owner,
        std::move(ask));
    dialog.exec();
    return dialog.AddedPrinter();
}

}  // namespace qtlloader
