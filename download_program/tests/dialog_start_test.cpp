// The main dialog as it starts: controls, initial state, settings store,
// status display, the ways it ends, and the About box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "about_dlg.h"
#include "dialog_template.h"
#include "fake_carrow.h"
#include "qtl/version.h"
#include "test_support.h"

namespace qtlloader {
namespace {

using namespace qtlloader::testing;

// The fake's state lives as long as the process, so it is reset before each test; otherwise calls,
// scripts or a release from an earlier test would show up in the next. The settings sandbox is a
// member and so exists before the test body runs, which lets a test store values before it opens
// the dialog.
class DialogStart : public ::testing::Test {
  protected:
    void SetUp() override { fake_carrow::Reset(); }
    SettingsSandbox settings;
};

// The expected controls come from the template table itself, so an entry added there is checked
// here without a change to the test.
TEST_F(DialogStart, EveryTemplateControlExistsWithItsKindAndText) {
    DialogHarness harness;
    CQTLLoaderDlg& dialog = harness.Open();
    for (const ControlTemplate& control : MainDialogTemplate().controls) {
        // An entry without an identifier cannot be looked up by number; the texts of such labels
        // and boxes are checked by content further down.
        if (control.id == kNoControlId) {
            continue;
        }
        SCOPED_TRACE(control.id);
        QWidget* widget = FindControl(&dialog, control.id);
        ASSERT_NE(widget, nullptr);
        switch (control.kind) {
            case ControlKind::DefaultButton:
            case ControlKind::Button:
            case ControlKind::MultiLineButton:
                ASSERT_NE(qobject_cast<QPushButton*>(widget), nullptr);
                EXPECT_EQ(qobject_cast<QPushButton*>(widget)->text(), control.text);
                break;
            case ControlKind::DropDownCombo:
                ASSERT_NE(qobject_cast<QComboBox*>(widget), nullptr);
                EXPECT_TRUE(qobject_cast<QComboBox*>(widget)->isEditable());
                break;
            case ControlKind::ProgressBar:
                ASSERT_NE(qobject_cast<QProgressBar*>(widget), nullptr);
                break;
            // The remaining kinds must all be labels. A template kind that gets an identifier but
            // is built as another widget needs its own case above this one.
            default:
                ASSERT_NE(qobject_cast<QLabel*>(widget), nullptr);
        }
    }
    // Labels and group boxes without an identifier are there with their texts.
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        texts << label->text();
    }
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
        texts << box->title();
    }
    // The comparison is exact, so the spaces count: "Status " ends with one and "Font  TBF:" has
    // two in the middle.
    for (const char* text :
         {"Printer Name", "File Type", "Filename:", "Status ", "Download Progress",
          "Firmware:", "Loader:", "BootStrap:", "Font FNT:", "FPGA:", "MSR:", "Font  TBF:", "USB:",
          "Version info", "Binary file"}) {
        EXPECT_TRUE(texts.contains(QString::fromLatin1(text))) << text;
    }
}

TEST_F(DialogStart, ControlsLieInsideTheClientAreaAndDoNotOverlap) {
    DialogHarness harness;
    CQTLLoaderDlg& dialog = harness.Open();
    QList<QWidget*> placed;
    for (const ControlTemplate& control : MainDialogTemplate().controls) {
        // The percent label is left out of both checks, so neither its place in the client area
        // nor its overlap with other controls is constrained here.
        if (control.id != kNoControlId && control.id != IDC_PERCENT) {
            placed << FindControl(&dialog, control.id);
        }
    }
    // A widget's geometry is given in its parent's coordinates. The rectangles can be compared
    // with one another and with this one because the controls share the parent that is taken from
    // the first of them.
    const QRect client = placed.front()->parentWidget()->rect();
    for (QWidget* a : placed) {
        EXPECT_TRUE(client.contains(a->geometry())) << a->property(kControlIdProperty).toInt();
        // Each pair is met in both orders, so one overlap is reported twice. Controls that merely
        // touch pass: pixels 0 to 9 and 10 to 19 do not intersect.
        for (QWidget* b : placed) {
            if (a != b) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->property(kControlIdProperty).toInt() << " and "
                    << b->property(kControlIdProperty).toInt();
            }
        }
    }
}

TEST_F(DialogStart, InitialStateOfEveryControl) {
    DialogHarness harness({u"Talvik A", u"Talvik B"});
    CQTLLoaderDlg& dialog = harness.Open();

    EXPECT_EQ(dialog.windowTitle(), "QTLLOADER_2015 ");
    for (int id :
         {IDC_FIRMWARE_VER, IDC_LOADER_VER, IDC_BOOTSTRAP_VER, IDC_FONT_FNT_VER, IDC_FPGA_VER,
          IDC_MSR_VER, IDC_FONT_TBF_VER, IDC_USB_VER, IDC_FILE_DISPLAY, IDC_PERCENT}) {
        EXPECT_EQ(LabelText(&dialog, id), "") << id;
    }
    EXPECT_EQ(LabelText(&dialog, IDC_STATUS), "Ready");
    // SetUp reset the shared pointer to null, so this text was stored while the dialog was being
    // opened. A null pointer here would be no valid source for the string.
    EXPECT_EQ(std::u16string(m_sStaticSTS.load()), u"Ready");

    EXPECT_FALSE(FindControl(&dialog, IDC_FILE_TYPE)->isEnabled());
    EXPECT_FALSE(FindControl(&dialog, IDC_DOWNLOAD)->isEnabled());
    EXPECT_TRUE(FindControl(&dialog, IDC_CONNECT)->isEnabled());
    EXPECT_TRUE(FindControl(&dialog, IDC_PRINTER)->isEnabled());
    EXPECT_FALSE(FindCommand(&dialog, ID_READ_SETTING)->isEnabled());
    EXPECT_TRUE(FindCommand(&dialog, ID_WRITE_SETTING)->isEnabled());

    auto* progress = Control<QProgressBar>(&dialog, IDC_PROGRESS);
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_EQ(progress->value(), 0);

    auto* types = Control<QComboBox>(&dialog, IDC_FILE_TYPE);
    QStringList entries;
    for (int i = 0; i < types->count(); ++i) {
        entries << types->itemText(i);
    }
    // No blank row: the list shows a prompt until a type is chosen.
    EXPECT_EQ(entries, QStringList({"Firmware file (.MOD)", "Loader (.FRM)", "FPGA", "Font (.FNT)",
                                    "Asian Font (.TBF)", "MSR"}));
    EXPECT_EQ(types->currentIndex(), -1);
    EXPECT_EQ(types->lineEdit()->placeholderText(), "Choose a file type");
    // With no row chosen the type already reads DL_MOD, so FileType() alone does not tell whether
    // the user has picked firmware or nothing yet. The index of -1 is what tells them apart.
    EXPECT_EQ(dialog.FileType(), DL_MOD);
    EXPECT_FALSE(dialog.Busy());
    EXPECT_EQ(LabelText(&dialog, IDC_RESULT), "");
    // The marks beside "Status" are explained.
    const QString help = FindControl(&dialog, IDC_INDICATOR)->toolTip();
    for (const char* mark : {"\"@\"", "\"!!\"", "\"!\""}) {
        EXPECT_TRUE(help.contains(mark)) << mark;
    }

    // The focus starts on the printer list, where Enter starts the query.
    EXPECT_TRUE(FindControl(&dialog, IDC_PRINTER)->isAncestorOf(dialog.focusWidget()) ||
                dialog.focusWidget() == FindControl(&dialog, IDC_PRINTER));
    // Enter in the list goes to the dialog's default button. If that were IDOK, the key would end
    // the dialog instead of asking for the versions.
    EXPECT_TRUE(Control<QPushButton>(&dialog, IDC_CONNECT)->isDefault());
    EXPECT_FALSE(Control<QPushButton>(&dialog, IDOK)->isDefault());
}

TEST_F(DialogStart, EnterInThePrinterListStartsTheVersionQuery) {
    DialogHarness harness({u"Talvik A"});
    CQTLLoaderDlg& dialog = harness.Open();
    fake_carrow::SetScript({.result = 0, .identifiers = "$MOD$ 1 F.MOD", .steps = {}});
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    // The call may begin after the key event has returned, hence the wait. The fake adds the call
    // and raises the count under one lock, so a count of 1 means that Calls()[0] exists.
    ASSERT_TRUE(WaitFor([] { return fake_carrow::CallsStarted() == 1; }));
    EXPECT_EQ(fake_carrow::Calls()[0].operation, fake_carrow::Operation::Version);
    // A dialog that is still open shows that the key did not also press the exit button.
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogStart, TabReachesEveryButton) {
    DialogHarness harness({u"Talvik A"});
    CQTLLoaderDlg& dialog = harness.Open();
    // "Download" takes part once a file is chosen.
    harness.files.Answer("/kit/F.MOD");
    auto* types = Control<QComboBox>(&dialog, IDC_FILE_TYPE);
    // The file type list starts disabled and is enabled by hand here, which saves the test a
    // version query.
    types->setEnabled(true);
    types->setCurrentIndex(0);
    // Qt sends activated() for a choice made by the user and not for setCurrentIndex(), so the
    // test sends it itself to play the user's choice.
    emit types->activated(0);
    QSet<QWidget*> reached;
    // Tab wraps round at the last control, so 20 presses have to cover at least one full round.
    // The set swallows repeats; a dialog with more tab stops than presses would need a higher
    // number.
    for (int press = 0; press < 20; ++press) {
        // The focus has moved since the last press, so the receiver is asked for again each time.
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        reached.insert(dialog.focusWidget());
    }
    for (int id : {IDOK, IDC_DOWNLOAD, IDC_CONNECT}) {
        EXPECT_TRUE(reached.contains(FindControl(&dialog, id))) << id;
    }
}

TEST_F(DialogStart, MenuHoldsTheSettingsCommandsAndTheAboutEntry) {
    DialogHarness harness;
    CQTLLoaderDlg& dialog = harness.Open();
    auto* bar = Control<QMenuBar>(&dialog, IDR_MAIN_MENU);
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> menus = bar->actions();
    ASSERT_GE(menus.size(), 1);
    // Each entry has its mnemonic.
    EXPECT_EQ(menus[0]->text(), " &Printer");
    const QList<QAction*> commands = menus[0]->menu()->actions();
    // The count includes the separator, and it is asserted before the entries are indexed because
    // a shorter list would be read past its end.
    ASSERT_EQ(commands.size(), 6);
    // The comparison is by pointer: the menu shows the same action that is found by its
    // identifier, so enabling or disabling the command shows in the menu.
    EXPECT_EQ(commands[0], FindCommand(&dialog, ID_READ_SETTING));
    EXPECT_EQ(commands[0]->text(), "&ReadSetting");
    EXPECT_EQ(commands[1], FindCommand(&dialog, ID_WRITE_SETTING));
    EXPECT_EQ(commands[1]->text(), "&WriteSetting");
    EXPECT_EQ(commands[2]->text(), "Find printers...");
    EXPECT_EQ(commands[3]->text(), "Record the next operation...");
    EXPECT_TRUE(commands[4]->isSeparator());
    EXPECT_EQ(commands[5]->text(), "&History...");
    ASSERT_NE(FindCommand(&dialog, IDM_ABOUTBOX), nullptr);
    EXPECT_EQ(FindCommand(&dialog, IDM_ABOUTBOX)->text(), "&About QTLLoader...");
}

TEST_F(DialogStart, EmptyStoreGivesTheRootFolderAndWritesNothing) {
    DialogHarness harness({u"Talvik A", u"Talvik B"});
    CQTLLoaderDlg& dialog = harness.Open();
    EXPECT_EQ(dialog.BasePath(), u"/");
    // The stored printer name falls back to the same "/" as the folder, while the list beside it
    // shows the first installed printer. The two need not agree at the start.
    EXPECT_EQ(dialog.PrinterName(), u"/");
    EXPECT_EQ(Control<QComboBox>(&dialog, IDC_PRINTER)->currentText(), "Talvik A");
    // Opening the dialog must only read: a store file that appears here would mean that defaults
    // were written back.
    EXPECT_FALSE(std::filesystem::exists(settings.File()));
}

TEST_F(DialogStart, StoredValuesAreRestored) {
    settings.Set("BasePath", "/srv/qtl");
    // The second printer is stored on purpose. The first one is what the list shows with an empty
    // store, so it could not prove that the value was restored.
    settings.Set("PrinterName", "Talvik B");
    DialogHarness harness({u"Talvik A", u"Talvik B"});
    CQTLLoaderDlg& dialog = harness.Open();
    EXPECT_EQ(dialog.BasePath(), u"/srv/qtl");
    EXPECT_EQ(dialog.PrinterName(), u"Talvik B");
    EXPECT_EQ(Control<QComboBox>(&dialog, IDC_PRINTER)->currentText(), "Talvik B");
}

// A key that is present but empty is a different case from a missing key, and has to end at the
// same default.
TEST_F(DialogStart, EmptyStoredValuesFallBackToTheDefault) {
    settings.Set("BasePath", "");
    settings.Set("PrinterName", "");
    DialogHarness harness;
    CQTLLoaderDlg& dialog = harness.Open();
    EXPECT_EQ(dialog.BasePath(), u"/");
    EXPECT_EQ(dialog.PrinterName(), u"/");
}

TEST_F(DialogStart, StatusTimerAlternatesTheIndicatorAndShowsTheStatusText) {
    DialogHarness harness;
    CQTLLoaderDlg& dialog = harness.Open();
    auto* timer = dialog.findChild<QTimer*>("timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->property(kTimerIdProperty).toInt(), 1);
    EXPECT_TRUE(timer->isActive());

    // The indicator starts with the template's "!"; ticks then alternate.
    EXPECT_EQ(LabelText(&dialog, IDC_INDICATOR), "!");
    // The shared variable holds a pointer and no copy of the text. The array is static so that the
    // pointer stays valid for readers after this function has returned.
    static const char16_t kText[] = u"Downloading ...";
    m_sStaticSTS.store(kText);
    QStringList seen;
    // With the timer stopped, only the three ticks below count. A real tick in between would flip
    // the indicator once more and shift the sequence.
    timer->stop();
    for (int tick = 0; tick < 3; ++tick) {
        // The signal is raised by name because QTimer keeps its timeout() private to emit. The
        // direct connection type makes the call run here, so that the label can be read on the
        // next line.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        seen << LabelText(&dialog, IDC_INDICATOR);
    }
    // From the template's "!" the first tick goes to the two blanks, the second to "@" and the
    // third back to the blanks; "!" does not return in these ticks.
    EXPECT_EQ(seen, QStringList({"  ", "@", "  "}));
    EXPECT_EQ(LabelText(&dialog, IDC_STATUS), "Downloading ...");
}

// One way to end the dialog and the result it must leave. The name becomes the suffix of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct EndCase {
    const char* name;
    std::function<void(CQTLLoaderDlg&)> end;
    int result;
    // GoogleTest finds this function by its name and prints the case with it; without it a failure
    // would show the raw bytes of the struct.
    friend void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }
};

class DialogEnd : public DialogStart, public ::testing::WithParamInterface<EndCase> {};

TEST_P(DialogEnd, EndsTheDialogWithItsResult) {
    DialogHarness harness;
    CQTLLoaderDlg& dialog = harness.Open();
    // The action must close the dialog before it returns, as the checks follow with no wait.
    GetParam().end(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DialogEnd,
    ::testing::Values(
        EndCase{"EnterOnExit",
                [](CQTLLoaderDlg& d) {
                    // Enter presses the button that has the focus. From the printer list, where
                    // the focus starts, the same key would begin a version query.
                    FindControl(&d, IDOK)->setFocus();
                    QTest::keyClick(d.focusWidget(), Qt::Key_Return);
                },
                QDialog::Accepted},
        EndCase{"ExitButton",
                [](CQTLLoaderDlg& d) { QTest::mouseClick(FindControl(&d, IDOK), Qt::LeftButton); },
                QDialog::Accepted},
        EndCase{"Escape", [](CQTLLoaderDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
                QDialog::Rejected},
        EndCase{"CloseBox", [](CQTLLoaderDlg& d) { d.close(); }, QDialog::Rejected}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AboutBox, ShowsNameVersionAndClosesWithOk) {
    CAboutDlg about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About QTLLoader");
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("QTLLoader, Version 2.1"));
    // The expected text is joined with the version macro at compile time, so it follows a new
    // version number, whereas the "2.1" above is fixed.
    EXPECT_TRUE(texts.contains("QTL7300 service tool " QTL_VERSION_TEXT)) << "as --version says";
    // The box is shown first because a box that had never been visible would pass the last check
    // without having been closed.
    about.show();
    QTest::mouseClick(FindControl(&about, IDOK), Qt::LeftButton);
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace qtlloader
