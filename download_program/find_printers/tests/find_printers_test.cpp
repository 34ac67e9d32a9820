// "Find printers...": the listed nodes, what the user reads about the chosen
// one, and the printer it adds to the table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>

#include "find_printers_dlg.h"
#include "qtl/spooler.h"

namespace qtlloader {
namespace {

using qtl::devices::NodeKind;
using qtl::devices::PortFacts;

// The tests expect this link, not /dev/ttyUSB0, both in the table's first column and as the stored
// device.
const std::string kAdapterLink = "/dev/serial/by-id/usb-FTDI_FT232R_A10-if00-port0";

// Serves as the lister of the dialogs. The order matters: the tests address the printer as row 0
// and the adapter as row 1. The two differ in what the dialog must tell apart: a family printer on
// a node the user may not open, and an adapter that may be opened and already has a printer.
std::vector<PortFacts> Ports() {
    PortFacts printer;
    printer.node.path = "/dev/usb/lp0";
    printer.node.kind = NodeKind::UsbPrinter;
    printer.node.vendorId = "2f1c";
    printer.node.productId = "7300";
    printer.node.product = "QTL7300";
    printer.node.deviceId = "MFG:Talvik;MDL:QTL7300;";
    printer.family = true;
    // The mode bits come back as text in the detail label: a character device with 0660 reads
    // "crw-rw----".
    printer.ownership = {true, 0, 7, S_IFCHR | 0660, "lp"};
    printer.access = {false, "lp", false};

    PortFacts adapter;
    adapter.node.path = "/dev/ttyUSB0";
    adapter.node.stablePath = kAdapterLink;
    adapter.node.kind = NodeKind::UsbSerial;
    adapter.node.vendorId = "0403";
    adapter.node.productId = "6001";
    adapter.ownership = {true, 0, 20, S_IFCHR | 0660, "dialout"};
    adapter.access = {true, "", false};
    // This name exists only in the listing; no printer of that name is written to the table, so
    // counts of its records are unaffected.
    adapter.printers = {"Talvik Old"};
    return {printer, adapter};
}

// Gives each test an empty printer table in a folder of its own and scripted answers in place of
// message boxes. A test fills `answers` before the click that asks, then reads `questions` to see
// what was asked and how often.
class FindPrinters : public ::testing::Test {
  protected:
    // Records each question and answers from `answers` (No when empty).
    Asker Ask() {
        // The lambda holds `this`, so a dialog given it must not outlive the fixture; the tests
        // keep their dialogs as locals.
        return [this](const QString& title, const QString& text) {
            questions.push_back({title.toStdString(), text.toStdString()});
            if (answers.empty()) {
                return false;
            }
            // Copied to a plain bool before the erase: front() of a std::vector<bool> yields a
            // proxy to the stored bit, which the erase would shift or remove.
            const bool answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
    }
    struct Question {
        std::string title, text;
    };
    std::vector<Question> questions;
    std::vector<bool> answers;

    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's table.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qtl-find-printers-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        ::setenv("QTL_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QTL_REGISTRY");
        // Later tests rely on this: a printer left behind would change the proposed names, the
        // first free COM port and the record counts.
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

// A cell without an item reads as an empty string, so a missing cell fails the comparison instead
// of crashing the test.
std::string Cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text().toStdString() : std::string();
}

TEST_F(FindPrinters, ListsTheNodesAndExplainsOneTheUserMayNotOpen) {
    FindPrintersDlg dialog(Ports, nullptr, Ask());
    const QTableWidget* table = dialog.Table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(Cell(table, 0, 0), "/dev/usb/lp0  [QTL family]");
    EXPECT_EQ(Cell(table, 0, 1), "USB printer class");
    EXPECT_EQ(Cell(table, 0, 2), "2f1c:7300 QTL7300");
    EXPECT_EQ(Cell(table, 0, 3), "join the group lp");
    EXPECT_EQ(Cell(table, 0, 4), "-");
    EXPECT_EQ(Cell(table, 1, 0), kAdapterLink);
    EXPECT_EQ(Cell(table, 1, 3), "you may open it");
    EXPECT_EQ(Cell(table, 1, 4), "Talvik Old");

    // The first node is chosen: its device id and what gives access.
    const std::string detail = dialog.DetailLabel()->text().toStdString();
    EXPECT_NE(detail.find("Device id: MFG:Talvik;MDL:QTL7300;"), std::string::npos) << detail;
    EXPECT_NE(detail.find("Access to /dev/usb/lp0 is denied: it belongs to the group lp "
                          "(crw-rw----) and you are not a member of it. Fix: sudo usermod -aG "
                          "lp $USER, then log in again."),
              std::string::npos)
        << detail;
    EXPECT_EQ(dialog.NameField()->text().toStdString(), "Talvik QTL7300");
}

TEST_F(FindPrinters, AddsTheChosenNodeWithThePortOfItsKind) {
    {
        // The user may not open the printer's node yet: said, and added
        // once the user agrees.
        answers = {true};
        FindPrintersDlg dialog(Ports, nullptr, Ask());
        dialog.AddButton()->click();
        // One question only: the name is still free, so just the denied access has to be
        // confirmed.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].text.find("You may not open /dev/usb/lp0 yet: Access to "
                                         "/dev/usb/lp0 is denied"),
                  std::string::npos)
            << questions[0].text;
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.AddedPrinter(), u"Talvik QTL7300");
    }
    {
        // A node the user may open and a free name: nothing to ask.
        FindPrintersDlg dialog(Ports, nullptr, Ask());
        // The row is chosen before the name is typed, so that a name proposed on selection cannot
        // overwrite the typed one.
        dialog.Table()->selectRow(1);
        dialog.NameField()->setText(QStringLiteral("Talvik Desk"));
        dialog.AddButton()->click();
        EXPECT_EQ(dialog.AddedPrinter(), u"Talvik Desk");
        // The count still includes the first dialog's question, as both share the fixture; 1
        // therefore means this dialog asked nothing.
        EXPECT_EQ(questions.size(), 1u);
    }
    const auto printer = qtl::spooler::FindPrinter(u"Talvik QTL7300");
    ASSERT_TRUE(printer.has_value());
    EXPECT_EQ(printer->port, u"USB001");
    EXPECT_EQ(printer->device, u"/dev/usb/lp0");
    EXPECT_EQ(printer->model, u"QTL7300");
    // The adapter is stored by its by-id link, on the first free COM port.
    const auto desk = qtl::spooler::FindPrinter(u"Talvik Desk");
    ASSERT_TRUE(desk.has_value());
    EXPECT_EQ(desk->port, u"COM1:");
    // Copying char by char into UTF-16 is correct here because the link is pure ASCII.
    EXPECT_EQ(desk->device, std::u16string(kAdapterLink.begin(), kAdapterLink.end()));
}

TEST_F(FindPrinters, ProposesAFreeNameAndNeverReplacesAPrinterWithoutTheQuestion) {
    qtl::spooler::PrinterRecord existing;
    existing.name = u"Talvik QTL7300";
    existing.port = u"COM1:";
    existing.device = u"/dev/ttyS0";
    existing.model = u"QTL7300";
    // Must succeed before the dialog opens; otherwise the name would be free and the proposal
    // below would carry no number.
    ASSERT_EQ(qtl::spooler::AddPrinter(existing, true), 0u);

    FindPrintersDlg dialog(Ports, nullptr, Ask());
    // The name the node suggests is taken: the next free one is proposed.
    EXPECT_EQ(dialog.NameField()->text().toStdString(), "Talvik QTL7300 2");

    // The user types the existing name and is asked,
    // with the old and the new node; No leaves the table as it was.
    dialog.Table()->selectRow(1);
    // `answers` is empty, so the question gets No. The adapter's node may be opened, which leaves
    // the replacement as the only thing to ask about.
    dialog.NameField()->setText(QStringLiteral("Talvik QTL7300"));
    dialog.AddButton()->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Replace a printer");
    EXPECT_NE(questions[0].text.find("Old node: /dev/ttyS0\nNew node: " + kAdapterLink),
              std::string::npos)
        << questions[0].text;
    EXPECT_TRUE(dialog.AddedPrinter().empty());
    EXPECT_NE(dialog.DetailLabel()->text().toStdString().find("Nothing was written"),
              std::string::npos);
    ASSERT_TRUE(qtl::spooler::FindPrinter(u"Talvik QTL7300").has_value());
    EXPECT_EQ(qtl::spooler::FindPrinter(u"Talvik QTL7300")->device, u"/dev/ttyS0");

    // Yes replaces it.
    answers = {true};
    // The same dialog is used again: after a No it keeps the chosen row and the typed name, and a
    // second click asks anew, making two questions.
    dialog.AddButton()->click();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(dialog.AddedPrinter(), u"Talvik QTL7300");
    EXPECT_EQ(qtl::spooler::FindPrinter(u"Talvik QTL7300")->device,
              std::u16string(kAdapterLink.begin(), kAdapterLink.end()));
    // One record shows that the old printer was overwritten, not joined by a second of the same
    // name.
    EXPECT_EQ(qtl::spooler::ListPrinters().size(), 1u);
}

TEST_F(FindPrinters, RefusesANameOutsideTheFamilyAndAnEmptyList) {
    FindPrintersDlg dialog(Ports, nullptr, Ask());
    dialog.NameField()->setText(QStringLiteral("Office Laser"));
    dialog.AddButton()->click();
    EXPECT_TRUE(dialog.AddedPrinter().empty());
    EXPECT_NE(dialog.DetailLabel()->text().toStdString().find("must begin with \"Talvik\""),
              std::string::npos);
    EXPECT_TRUE(qtl::spooler::ListPrinters().empty());

    // With no node listed there is nothing to add, so the button is disabled and the label
    // explains why.
    FindPrintersDlg empty([] { return std::vector<PortFacts>{}; }, nullptr, Ask());
    EXPECT_FALSE(empty.AddButton()->isEnabled());
    EXPECT_NE(empty.DetailLabel()->text().toStdString().find("No serial line"), std::string::npos);
}

}  // namespace
}  // namespace qtlloader
