/*
 * Shows recorded operations from the history store in a table that can be narrowed to one printer.
 * The constructor builds the widgets and calls Load once, which fills the table, the printer
 * choice and the note below. Choosing a printer then only hides or shows rows, without reading the
 * store again. The two halves meet in the stored printer name, kept as item data in both the
 * choice and the printer column, apart from the text on screen.
 */
#include "history_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "app_icon.h"
#include "qtl/history/record_reader.h"
#include "qtl/history/station.h"
#include "qtl/visible_text.h"

namespace qtlloader {

namespace {

using Json = nlohmann::ordered_json;

// The order is that of the header labels in the constructor, so a new column needs its label at
// the same place. kColumns stays last because it serves as the column count.
enum Column { kStarted, kOperation, kPrinter, kUser, kResult, kVerdict, kFile, kSha256, kColumns };

// Text from the store, shown with its control characters made visible.
QString Shown(const std::string& text) {
    return QString::fromStdString(qtl::VisibleText(text));
}

// Tries the most telling member first: a boolean true in "success", then the error text, then the
// result code. A "success" of another type counts as not succeeded.
QString Outcome(const Json& record) {
    if (const auto success = record.find("success");
        success != record.end() && success->is_boolean() && success->get<bool>()) {
        return QStringLiteral("succeeded");
    }
    const std::string error = history::TextMember(record, "error");
    if (!error.empty()) {
        // Only the first line fits a cell: "no answer\nport closed" becomes "failed: no answer".
        // Without a line break, find returns npos and substr keeps the whole text.
        return QStringLiteral("failed: ") + Shown(error.substr(0, error.find('\n')));
    }
    const std::string hex = history::TextMember(record, "result_hex");
    return hex.empty() ? QStringLiteral("failed")
                       : QStringLiteral("failed with result ") + Shown(hex);
}

// The table takes ownership of the item. The tip repeats the text for columns too narrow to show
// it.
void SetCell(QTableWidget* table, int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(text);
    table->setItem(row, column, item);
}

}  // namespace

CHistoryDlg::CHistoryDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("History"));
    setWindowIcon(AppIcon());
    auto* layout = new QVBoxLayout(this);
    auto* choice = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Printer:"), this);
    m_printers = new QComboBox(this);
    m_printers->setObjectName(QStringLiteral("historyPrinter"));
    // Makes Alt+P, from the "&Printer:" label, move the focus to the choice.
    label->setBuddy(m_printers);
    choice->addWidget(label);
    choice->addWidget(m_printers, 1);
    layout->addLayout(choice);

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(QStringLiteral("historyTable"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Started (UTC)"), QStringLiteral("Operation"), QStringLiteral("Printer"),
         QStringLiteral("User"), QStringLiteral("Result"), QStringLiteral("Verdict"),
         QStringLiteral("File"), QStringLiteral("SHA-256")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("historyNote"));
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    layout->addWidget(m_note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so pressing it arrives as this signal.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(900, 420);

    Load();
    // Connected only after Load: the first addItem there changes the current index from -1 to 0
    // and would otherwise call ShowPrinter before the table is filled.
    connect(m_printers, &QComboBox::currentIndexChanged, this, &CHistoryDlg::ShowPrinter);
}

void CHistoryDlg::Load() {
    // Has to be the first entry, as ShowPrinter takes index 0 to mean no filter. Added before the
    // store is opened, so the choice is not empty when opening fails.
    m_printers->addItem(QStringLiteral("All printers"));
    history::Result<history::OpenedStore> opened = history::OpenStoreToList();
    if (!opened) {
        const std::string& message = opened.message();
        // A store that does not exist yet is the normal state before the first operation and gets
        // a plain sentence; other failures show their own message.
        m_note->setText(message.starts_with(history::kNoStoreYet)
                            ? QStringLiteral("No operation is recorded yet.")
                            : Shown(message) + QStringLiteral("."));
        return;
    }
    std::set<std::string> printers;
    int unreadable = 0;
    int row = 0;
    bool more = false;
    const history::Status listed =
        opened->store.List({}, [&](const history::ListedRecord& listedRecord) {
            // Tested before a row is added, so `more` is set only when a further record turns up:
            // exactly kShownRecords readable records leave it false.
            if (row == kShownRecords) {
                more = true;
                return false;
            }
            const std::optional<Json> record = history::ReadRecord(listedRecord.json);
            if (!record) {
                // An unreadable record is counted for the note and takes no row, so it does not
                // use up the limit.
                ++unreadable;
                return true;
            }
            m_table->insertRow(row);
            SetCell(m_table, row, kStarted, Shown(history::TextMember(*record, "started")));
            SetCell(m_table, row, kOperation, Shown(history::TextMember(*record, "operation")));
            SetCell(m_table, row, kPrinter, Shown(listedRecord.printer));
            SetCell(m_table, row, kUser, Shown(history::TextMember(*record, "user")));
            SetCell(m_table, row, kResult, Outcome(*record));
            SetCell(m_table, row, kVerdict, Shown(history::TextMember(*record, "verdict")));
            // A record without a file object leaves these two cells without an item, and
            // QTableWidget::item returns null for them. The printer cell is filled for every row,
            // which is what lets ShowPrinter use its item unchecked.
            if (const auto file = record->find("file");
                file != record->end() && file->is_object()) {
                SetCell(m_table, row, kFile, Shown(history::TextMember(*file, "path")));
                SetCell(m_table, row, kSha256, Shown(history::TextMember(*file, "sha256")));
            }
            // The printer's name as stored, for the choice.
            m_table->item(row, kPrinter)
                ->setData(Qt::UserRole, QString::fromStdString(listedRecord.printer));
            printers.insert(listedRecord.printer);
            ++row;
            return true;
        });
    // The set has removed repeated names and sorted them, so each printer appears once whatever
    // the order of its records.
    for (const std::string& printer : printers) {
        m_printers->addItem(Shown(printer), QString::fromStdString(printer));
    }
    QString note =
        QStringLiteral("The history ") + QString::fromStdString(opened->store.file().string());
    if (more) {
        // The number is put into this sentence before it is appended, so a "%1" in the store's
        // path is left alone.
        note += QStringLiteral(": the newest %1 operations; carrow history lists them all")
                    .arg(kShownRecords);
    }
    note += QStringLiteral(".");
    if (unreadable > 0) {
        note += QStringLiteral(" %1 record(s) could not be read and are left out.").arg(unreadable);
    }
    // Rows listed before a failure stay in the table; the message is added to the note instead of
    // replacing it.
    if (!listed) {
        note += QStringLiteral(" ") + Shown(listed.message()) + QStringLiteral(".");
    }
    m_note->setText(note);
    m_table->resizeColumnsToContents();
}

void CHistoryDlg::ShowPrinter(int index) {
    // Compares stored names, not shown ones, because making control characters visible can change
    // the text. Index 0, or -1 for no selection, leaves `wanted` empty, and the loop then shows
    // every row again.
    const QString wanted = index > 0 ? m_printers->itemData(index).toString() : QString();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString printer = m_table->item(row, kPrinter)->data(Qt::UserRole).toString();
        m_table->setRowHidden(row, !wanted.isEmpty() && printer != wanted);
    }
}

}  // namespace qtlloader
