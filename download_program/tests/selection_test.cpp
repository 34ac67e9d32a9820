// The printer list and the file-type list of the main dialog.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "fake_carrow.h"
#include "file_types.h"
#include "test_support.h"

namespace qtlloader {
namespace {

using namespace qtlloader::testing;

class Selection : public ::testing::Test {
  protected:
    // The fake Carrow is reached through free functions and its state outlives a fixture, so each
    // test has to start by resetting it.
    void SetUp() override { fake_carrow::Reset(); }
    // A base member, so it is built before a derived fixture's harness and before the dialogs
    // opened in the test bodies. The dialog therefore reads the temporary store and not the user's
    // own settings.
    SettingsSandbox settings;
};

// Copies the texts in list order, so one comparison checks content, order and length together.
QStringList Entries(QComboBox* combo) {
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) {
        entries << combo->itemText(i);
    }
    return entries;
}

// Picks an entry of a drop-down list the way a user does: open the list and
// click the entry.
void Choose(QComboBox* combo, int position) {
    // The entry has a usable rectangle only once the popup is laid out on screen, hence the wait
    // before asking for it. A failed wait returns from this helper alone; the calling test goes on
    // and fails at its own expectations.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
    const QRect item = view->visualRect(view->model()->index(position, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    // Lets events that the click has queued run, so that callers can check the effects at once.
    QCoreApplication::processEvents();
}

// The two printers of the family stand at 1 and 3 here, but at 0 and 1 in the filtered list. A
// mix-up of the two numberings therefore shows in the tests.
const std::vector<std::u16string> kFourPrinters = {u"Other Laser", u"Talvik QTL7300 A",
                                                   u"Office Jet", u"Talvik QTL7300 B"};

TEST_F(Selection, PrinterListHoldsTheFamilyWithTheRememberedOneChosen) {
    settings.Set("PrinterName", "Talvik QTL7300 B");
    DialogHarness harness(kFourPrinters);
    CQTLLoaderDlg& dialog = harness.Open();
    auto* printers = Control<QComboBox>(&dialog, IDC_PRINTER);
    EXPECT_EQ(Entries(printers), QStringList({"Talvik QTL7300 A", "Talvik QTL7300 B"}));
    // Position 1 counts within the filtered list; the same printer is at position 3 in the
    // catalog.
    EXPECT_EQ(printers->currentIndex(), 1);
}

TEST_F(Selection, RememberedNameDifferingInCaseChoosesTheFirst) {
    settings.Set("PrinterName", "TALVIK QTL7300 B");
    DialogHarness harness(kFourPrinters);
    CQTLLoaderDlg& dialog = harness.Open();
    // The comparison with the stored name respects case, so the capitals match nothing and the
    // choice falls back to entry 0.
    EXPECT_EQ(Control<QComboBox>(&dialog, IDC_PRINTER)->currentIndex(), 0);
    // Choosing by the program writes nothing back.
    EXPECT_EQ(settings.Get("PrinterName"), "TALVIK QTL7300 B");
}

TEST_F(Selection, NoDefaultPrinterLeavesTheListEmpty) {
    // The names are there and only the default printer is missing, which is enough to leave the
    // list empty without a message.
    DialogHarness harness(kFourPrinters, /*hasDefault=*/false);
    CQTLLoaderDlg& dialog = harness.Open();
    EXPECT_EQ(Control<QComboBox>(&dialog, IDC_PRINTER)->count(), 0);
    EXPECT_TRUE(harness.messages.shown.empty());
}

TEST_F(Selection, UsersPrinterChoiceIsRemembered) {
    DialogHarness harness(kFourPrinters);
    CQTLLoaderDlg& dialog = harness.Open();
    Choose(Control<QComboBox>(&dialog, IDC_PRINTER), 1);
    EXPECT_EQ(dialog.PrinterName(), u"Talvik QTL7300 B");
    EXPECT_EQ(settings.Get("PrinterName"), "Talvik QTL7300 B");
}

// The file-type list is enabled by a successful version query; the tests
// here enable it directly.
class FileTypeChoice : public Selection {
  protected:
    // The two control pointers are null until this has run, so tests call it before they use them.
    CQTLLoaderDlg& Open() {
        CQTLLoaderDlg& dialog = harness.Open();
        types = Control<QComboBox>(&dialog, IDC_FILE_TYPE);
        download = Control<QPushButton>(&dialog, IDC_DOWNLOAD);
        types->setEnabled(true);
        return dialog;
    }
    // Belongs to the derived fixture, so the dialog is destroyed before the settings folder of the
    // base is removed.
    DialogHarness harness;
    QComboBox* types = nullptr;
    QPushButton* download = nullptr;
};

TEST_F(FileTypeChoice, EachEntryOpensItsDialogAndEnablesDownload) {
    CQTLLoaderDlg& dialog = Open();
    const std::vector<std::pair<DLFileType, const char*>> expected = {
        {DL_MOD, "MOD"}, {DL_FRM, "FRM"}, {DL_PGA, "PGA"},
        {DL_FNT, "FNT"}, {DL_TBF, "TBF"}, {DL_MSR, "MSR"}};
    for (int position = 0; position < kFileTypeCount; ++position) {
        SCOPED_TRACE(position);
        const auto& [type, extension] = expected[static_cast<std::size_t>(position)];
        // The name has two dots on purpose: only the last extension may be cut for the caption, so
        // release.v2.MOD gives release.v2.
        const QString path = QStringLiteral("/data/kit/release.v2.%1").arg(extension);
        // The answer must be queued before the entry is clicked, because an empty queue counts as
        // a cancel.
        harness.files.Answer(path);
        Choose(types, position);

        // The requests pile up over the loop, so position + 1 proves that this click opened
        // exactly one dialog.
        ASSERT_EQ(harness.files.openRequests.size(), static_cast<std::size_t>(position + 1));
        const FileDialogRequest& request = harness.files.openRequests.back();
        EXPECT_EQ(request.defaultExtension, extension);
        EXPECT_EQ(request.initialName, QStringLiteral("*.%1").arg(extension));
        EXPECT_EQ(request.filter,
                  QStringLiteral("Binary Files (*.%1)|*.%1|All Files (*.*)|*.*||").arg(extension));
        EXPECT_EQ(dialog.FileType(), type);
        EXPECT_EQ(dialog.FilePath(), path.toStdU16String());
        EXPECT_EQ(LabelText(&dialog, IDC_FILE_DISPLAY), path);
        EXPECT_TRUE(download->isEnabled());
        EXPECT_EQ(dialog.focusWidget(), download);
        EXPECT_EQ(dialog.windowTitle(), "release.v2");
    }
    EXPECT_TRUE(harness.messages.shown.empty());
}

TEST_F(FileTypeChoice, CancelSetsTheTypeEmptiesThePathAndKeepsTheCaption) {
    CQTLLoaderDlg& dialog = Open();
    harness.files.Answer("/data/fw/QFW7300.MOD");
    // The first choice succeeds, which gives the cancelled one below a path, an enabled button and
    // a caption to act on.
    Choose(types, 0);
    harness.files.Cancel();
    Choose(types, 3);
    EXPECT_EQ(dialog.FileType(), DL_FNT);
    EXPECT_EQ(dialog.FilePath(), u"");
    EXPECT_EQ(LabelText(&dialog, IDC_FILE_DISPLAY), "");
    EXPECT_FALSE(download->isEnabled());
    // The caption keeps the earlier choice's title.
    EXPECT_EQ(dialog.windowTitle(), "QFW7300");
    EXPECT_TRUE(harness.messages.shown.empty());
}

TEST_F(FileTypeChoice, ListHasNoBlankRowToPick) {
    Open();
    EXPECT_EQ(types->count(), kFileTypeCount);
    for (int i = 0; i < types->count(); ++i) {
        EXPECT_FALSE(types->itemText(i).trimmed().isEmpty()) << i;
    }
}

TEST_F(FileTypeChoice, ClosingTheListOnAnotherEntryDoesNotWarn) {
    Open();
    // The answer covers the one choice that follows. Opening and closing the list afterwards picks
    // nothing and must not bring up a warning.
    harness.files.Cancel();
    Choose(types, 2);
    types->showPopup();
    types->hidePopup();
    QCoreApplication::processEvents();
    EXPECT_TRUE(harness.messages.shown.empty());
}

}  // namespace
}  // namespace qtlloader
