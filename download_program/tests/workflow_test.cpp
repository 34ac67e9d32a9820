// The version query, the download and the settings commands of the main
// dialog, with a scripted Carrow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qpa/qwindowsysteminterface.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <set>

#include "carrow_status_texts.h"
#include "eliding_label.h"
#include "fake_carrow.h"
#include "progress_events.h"
#include "prt_api.h"
#include "qtl/device_errors.h"
#include "qtl/port_lock.h"
#include "qtl/testing/node_holder.h"
#include "qtl/testing/signing_keys.h"
#include "qtl/text.h"
#include "test_support.h"

namespace qtlloader {
namespace {

using namespace qtlloader::testing;

constexpr char kIdentifiers[] =
    "$MOD$ 150312 1130 QFW7300.MOD$MOD$ 150101 0210 QLD7300.FRM$MOD$ 141105 0300 QFN7300.FNT";

// Copies the shared status text at this moment. The status label takes it over on a timer tick, so
// the two can differ for a while and tests wait for each of them separately.
std::u16string Status() {
    return std::u16string(qtl::U16View(m_sStaticSTS.load()));
}

// A left click at the middle of `target` as the window system reports it:
// queued for the dialog's thread, delivered when it next takes input.
void UserClick(QWindow* window, QWidget* target) {
    // The window system reports a position twice, relative to the top-level window and to the
    // screen, so the button's middle is mapped both ways.
    const QPointF local = target->mapTo(target->window(), target->rect().center());
    const QPointF global = target->mapToGlobal(target->rect().center());
    using Delivery = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, local, global, Qt::LeftButton,
                                                       Qt::LeftButton, QEvent::MouseButtonPress);
    // The button state is the one after the event: nothing is held any more once the button is
    // released.
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, local, global, Qt::NoButton,
                                                       Qt::LeftButton, QEvent::MouseButtonRelease);
}

// Opens a dialog for three printers, of which the list shows the two Talvik ones: index 0 is
// Talvik A and index 1 is Talvik B. A test sets a script for the fake library, clicks or triggers
// a command, and compares the recorded calls, messages and labels. The query runs inside the
// click, whereas downloads and settings commands go on after it and have to be waited for.
class Workflow : public ::testing::Test {
  protected:
    Workflow() : harness({u"Other", u"Talvik A", u"Talvik B"}) {}
    void SetUp() override {
        // The fake library is shared by the whole process, so calls and scripts of an earlier test
        // have to go before the dialog opens. The control pointers fetched below belong to the
        // dialog and are valid as long as it is.
        fake_carrow::Reset();
        dialog = &harness.Open();
        connect = Control<QPushButton>(dialog, IDC_CONNECT);
        download = Control<QPushButton>(dialog, IDC_DOWNLOAD);
        types = Control<QComboBox>(dialog, IDC_FILE_TYPE);
        printers = Control<QComboBox>(dialog, IDC_PRINTER);
        progress = Control<QProgressBar>(dialog, IDC_PROGRESS);
        readSetting = FindCommand(dialog, ID_READ_SETTING);
        writeSetting = FindCommand(dialog, ID_WRITE_SETTING);
    }
    void TearDown() override {
        // A test that stopped early may leave a held call behind. It is released first, since the
        // wait for the dialog to become idle would otherwise run to its limit, and the dialog must
        // not be destroyed under a running operation.
        fake_carrow::Release();
        WaitFor([&] { return !dialog->Busy(); });
    }

    // The query is over when the click returns, so callers can check its outcome at once. It also
    // counts as the first recorded call, which is why later operations are found at index 1.
    void QuerySucceeds(const char* identifiers = kIdentifiers) {
        fake_carrow::SetScript({.result = 0, .identifiers = identifiers, .steps = {}});
        QTest::mouseClick(connect, Qt::LeftButton);
    }
    // A file of the kit, written into the test's folder: files that cannot
    // be read are refused before the printer is touched.
    QString Kit(const char* name) {
        return QString::fromStdString(dir.Write(name, "module data").string());
    }
    std::u16string Kit16(const char* name) { return Kit(name).toStdU16String(); }
    void ChooseFile(int position, const QString& path) {
        // The answer has to be queued before the signal is emitted, because the handler opens the
        // file dialog.
        harness.files.Answer(path);
        types->setCurrentIndex(position);
        // Setting the index from code does not emit activated, which Qt keeps for choices by the
        // user, so it is sent by hand. This also makes a second choice at the same position open
        // the file dialog again.
        emit types->activated(position);
    }
    // Waits until an operation has ended and its closing steps are done.
    bool WaitForEnd() {
        // Both conditions already hold before an operation starts, so this is to be called after
        // the click or trigger. The status text keeps its trailing blank; comparing with "Ready"
        // would never match.
        const bool ended = WaitFor([&] { return !dialog->Busy() && Status() == u"Ready "; });
        // What the operation asked of the dialog before its end is queued.
        QCoreApplication::processEvents();
        return ended;
    }
    // The texts that the status field shows on each tick, without repeats.
    void RecordStatusTexts() {
        // Qt calls slots in the order of their connection, so this one, added after the dialog was
        // opened, sees the label after the handlers connected while it was built. With dialog as
        // the context object, the connection ends with the dialog.
        QObject::connect(dialog->findChild<QTimer*>("timer1"), &QTimer::timeout, dialog, [this] {
            const QString text = LabelText(dialog, IDC_STATUS);
            // Drops neighbouring repeats but keeps a text that comes back later, so the order of
            // the phases can still be read from the list.
            if (statusTexts.isEmpty() || statusTexts.back() != text) {
                statusTexts << text;
            }
        });
    }

    // The store is declared before the harness, so its folder is in place when the dialog opens
    // and still there when the dialog is destroyed.
    SettingsSandbox settings;
    DialogHarness harness;
    TempDir dir;
    CQTLLoaderDlg* dialog = nullptr;
    QPushButton* connect = nullptr;
    QPushButton* download = nullptr;
    QComboBox* types = nullptr;
    QComboBox* printers = nullptr;
    QProgressBar* progress = nullptr;
    QAction* readSetting = nullptr;
    QAction* writeSetting = nullptr;
    QStringList statusTexts;
};

TEST_F(Workflow, SuccessfulQueryFillsTheFieldsAndEnablesTheFileTypesAndReadSetting) {
    // This name is in no list entry, so finding it in the call shows that the text of the box was
    // used and not the selected entry.
    printers->setEditText("Talvik Typed");
    QuerySucceeds();

    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, fake_carrow::Operation::Version);
    // The query takes the text typed into the printer box.
    EXPECT_EQ(calls[0].printer, u"Talvik Typed");

    EXPECT_EQ(LabelText(dialog, IDC_FIRMWARE_VER), "150312 1130 QFW7300.MOD");
    EXPECT_EQ(LabelText(dialog, IDC_LOADER_VER), "150101 0210 QLD7300.FRM");
    EXPECT_EQ(LabelText(dialog, IDC_FONT_FNT_VER), "141105 0300 QFN7300.FNT");
    // Types the printer did not report keep the blank of the cleared field.
    EXPECT_EQ(LabelText(dialog, IDC_FPGA_VER), " ");
    // This field holds an empty text rather than the single blank that marks a cleared field, so
    // the two cases are told apart.
    EXPECT_EQ(LabelText(dialog, IDC_USB_VER), "");
    // The record is split after the revision: "150312 1130 QFW7300.MOD" gives the 11 characters
    // "150312 1130" and the rest, " QFW7300.MOD", which keeps its leading blank. Settings headers
    // are later expected with that blank too.
    EXPECT_EQ(dialog->Modules().modRevision, "150312 1130");
    EXPECT_EQ(ModuleFileOf(dialog->Modules(), DL_MOD), " QFW7300.MOD");

    EXPECT_TRUE(types->isEnabled());
    EXPECT_TRUE(readSetting->isEnabled());
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_FALSE(dialog->Busy());
    // The shared status is back at its resting text while the label still shows the previous one,
    // as no timer tick has come in between.
    EXPECT_EQ(Status(), u"Ready ");
    // The field keeps the success text until the next tick.
    EXPECT_EQ(LabelText(dialog, IDC_STATUS),
              "Get Version successful !!! Exit loader mode,.. pls wait..");
    EXPECT_TRUE(harness.messages.shown.empty());
}

// One failing result of the version query and the beginning of the message expected for it.
// PrintTo makes a failing case show its name instead of the raw bytes of the struct.
struct QueryFailureCase {
    const char* name;
    DWORD result;
    const char* message;
    friend void PrintTo(const QueryFailureCase& c, std::ostream* out) { *out << c.name; }
};

class QueryFailure : public Workflow, public ::testing::WithParamInterface<QueryFailureCase> {};

TEST_P(QueryFailure, TellsWhatToCheckAndGreysTheFollowingSteps) {
    // A query that works comes first, so that there are enabled controls, filled fields and stored
    // module strings for the failure to act on.
    QuerySucceeds();
    ASSERT_TRUE(readSetting->isEnabled());
    // No identifiers means that the printer gave nothing back, as opposed to an empty string.
    fake_carrow::SetScript({.result = GetParam().result, .identifiers = std::nullopt, .steps = {}});
    QTest::mouseClick(connect, Qt::LeftButton);

    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_TRUE(harness.messages.shown[0].warning);
    // The short wording first, then the code, its meaning and what to do.
    const QString text = harness.messages.shown[0].text;
    EXPECT_TRUE(text.startsWith(GetParam().message)) << text.toStdString();
    // The code is expected in lower-case hexadecimal without padding: 1722 appears as 0x6ba.
    EXPECT_TRUE(text.contains(QStringLiteral("Result 0x%1").arg(GetParam().result, 0, 16)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("What to do: ")) << text.toStdString();
    EXPECT_TRUE(LabelText(dialog, IDC_RESULT).startsWith("Version query: failed (result 0x"));
    // After a failed query the status keeps the failure text, whereas a successful one ends with
    // "Ready ".
    EXPECT_EQ(Status(), u"Get Version failed. No respond from printer");
    EXPECT_FALSE(readSetting->isEnabled());
    EXPECT_FALSE(types->isEnabled());
    EXPECT_TRUE(connect->isEnabled());
    for (int id : {IDC_FIRMWARE_VER, IDC_LOADER_VER, IDC_BOOTSTRAP_VER, IDC_FONT_FNT_VER,
                   IDC_FPGA_VER, IDC_MSR_VER, IDC_FONT_TBF_VER}) {
        EXPECT_EQ(LabelText(dialog, id), " ") << id;
    }
    // The module strings of the earlier query stay for a settings header.
    EXPECT_EQ(ModuleFileOf(dialog->Modules(), DL_MOD), " QFW7300.MOD");
}

// Two codes have a wording of their own. 1722 stands for the remaining ones, which get the general
// list of things to check.
INSTANTIATE_TEST_SUITE_P(
    Codes, QueryFailure,
    ::testing::Values(
        QueryFailureCase{"LoadModeFailed", LDR_LOAD_MODE_FAILED,
                         "Please off/on the printer, and retry again \n"},
        QueryFailureCase{"CommunicationBroken", PRT_COMMUNICATION_BROKEN,
                         "Claim printer failed. Is your pritner driveris set to online mode? \n"},
        QueryFailureCase{"OtherCode", 1722,
                         "Get Version failed \n Printer name/driver correct? \n Is printer on? "
                         "\n Interface USB/Serial? \n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workflow, QueryHandlesNoOtherEventUntilItEnds) {
    // With hold set, the call stays inside the fake library until Release, which gives the test
    // time to act in the middle of the query.
    fake_carrow::SetScript({.result = 0, .identifiers = kIdentifiers, .steps = {}, .hold = true});
    struct Seen {
        QString indicator, status;
        // The initial values are the opposite of what is expected below, so the test fails if the
        // function on the timer never runs.
        bool timerActive = true, connectEnabled = true, visibleAfterClose = false;
    } seen;
    // Runs while the query waits for the printer.
    QTimer::singleShot(0, [&] {
        // The function may run before the worker has entered the library, so it waits for the call
        // to start. It must end with Release: the click below does not return before the query has
        // ended.
        WaitFor([] { return fake_carrow::CallsStarted() == 1; });
        seen.indicator = LabelText(dialog, IDC_INDICATOR);
        seen.status = LabelText(dialog, IDC_STATUS);
        seen.timerActive = dialog->findChild<QTimer*>("timer1")->isActive();
        seen.connectEnabled = connect->isEnabled();
        QTest::mouseClick(FindControl(dialog, IDOK), Qt::LeftButton);
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        seen.visibleAfterClose = dialog->isVisible();
        fake_carrow::Release();
    });
    QTest::mouseClick(connect, Qt::LeftButton);

    EXPECT_EQ(seen.indicator, "!!");
    EXPECT_EQ(seen.status, "Opening printer port ....  pls wait ..");
    EXPECT_FALSE(seen.timerActive);
    EXPECT_FALSE(seen.connectEnabled);
    EXPECT_TRUE(seen.visibleAfterClose);
    // "Exit", Escape and the close box each said that the query cannot be
    // cancelled; none of them ends the dialog afterwards.
    ASSERT_EQ(harness.messages.shown.size(), 3u);
    for (const ShownMessage& message : harness.messages.shown) {
        EXPECT_TRUE(message.warning);
        EXPECT_TRUE(message.text.contains("cannot be cancelled")) << message.text.toStdString();
    }
    // The tick was stopped for the length of the query and has to be running again, or the status
    // label would no longer follow the shared text.
    EXPECT_TRUE(dialog->findChild<QTimer*>("timer1")->isActive());
    // Gives a close that had merely been put off the time to take effect before the window is
    // checked again.
    QTest::qWait(200);
    EXPECT_TRUE(dialog->isVisible());
}

// Input as the window system delivers it (queued, not sent at once), given
// while the query blocks the dialog: none of it is carried out afterwards.
TEST_F(Workflow, InputGivenDuringAQueryHasNoEffectAfterIt) {
    QuerySucceeds();
    // The path need not exist: the choice alone enables "Download", and this test never gets as
    // far as sending the file.
    ChooseFile(0, "/kit/QFW7300.MOD");
    ASSERT_TRUE(download->isEnabled());
    fake_carrow::SetScript({.result = 0, .identifiers = kIdentifiers, .steps = {}, .hold = true});
    QWindow* window = dialog->windowHandle();
    ASSERT_NE(window, nullptr);
    bool downloadHeld = false;
    QTimer::singleShot(0, [&] {
        // The query from the setup was the first call, so the second one is the held query.
        WaitFor([] { return fake_carrow::CallsStarted() == 2; });
        downloadHeld = !download->isEnabled();
        // These events are just queued here. The clicks aim at buttons that are disabled during
        // the query but enabled after it, so delivering them late would start a download or
        // another query.
        UserClick(window, download);
        UserClick(window, connect);
        UserClick(window, connect);
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window);
        fake_carrow::Release();
    });
    QTest::mouseClick(connect, Qt::LeftButton);
    EXPECT_TRUE(downloadHeld);
    // Whatever the window system still holds is delivered now.
    for (int i = 0; i < 20; ++i) {
        QWindowSystemInterface::flushWindowSystemEvents();
        QTest::qWait(10);
    }

    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    // Two calls are the setup's query and the held one. A third would be a click that was kept and
    // carried out afterwards.
    ASSERT_EQ(calls.size(), 2u) << "a click given during the query started an operation";
    EXPECT_EQ(calls[1].operation, fake_carrow::Operation::Version);
    EXPECT_FALSE(dialog->Busy());
    EXPECT_TRUE(dialog->isVisible());
    // The close request is answered with one message, while the three clicks are dropped without
    // any.
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_TRUE(harness.messages.shown[0].text.contains("cannot be cancelled"));
    // The controls work again for input given after the query.
    EXPECT_TRUE(download->isEnabled());
    EXPECT_TRUE(connect->isEnabled());
}

TEST_F(Workflow, DownloadShowsItsStepsThenSplitsTheNewIdentifiers) {
    static const char16_t kReading[] = u"Reading binary file ... ";
    static const char16_t kDownloading[] = u"Downloading ...";
    static const char16_t kCompleted[] = u"Download completed";
    QuerySucceeds();
    // The name differs from the QFW7300.MOD of the first query, so the fields show clearly which
    // set of identifiers they hold.
    ChooseFile(0, Kit("QFW7301.MOD"));
    // Recording starts before the click, so that the first texts of the download are not missed.
    RecordStatusTexts();
    int highest = 0;
    QObject::connect(progress, &QProgressBar::valueChanged,
                     [&](int value) { highest = std::max(highest, value); });
    // Each step gives a status text and a percentage. The third has no text and brings just a new
    // percentage, 80.
    fake_carrow::SetScript({.result = 0,
                            .identifiers = "$MOD$ 150401 1131 QFW7301.MOD",
                            .steps = {{kReading, 0.0f, 10000},
                                      {kDownloading, 40.0f, 10000},
                                      {nullptr, 80.0f, 10000},
                                      {kCompleted, 100.0f, 10000}}});
    printers->setCurrentIndex(1);
    // The typed text comes after the selection and must be ignored: the download goes to the
    // selected entry, Talvik B, while the query uses the text in the box.
    printers->setEditText("typed, not used");
    QTest::mouseClick(download, Qt::LeftButton);
    // The click returns while the download is still running, so from here on each state has to be
    // waited for.
    EXPECT_TRUE(dialog->Busy());

    // Blank once Carrow has returned, then the identifiers it reported.
    ASSERT_TRUE(WaitFor([&] { return LabelText(dialog, IDC_FIRMWARE_VER) == " "; }));
    EXPECT_EQ(LabelText(dialog, IDC_LOADER_VER), " ");
    ASSERT_TRUE(
        WaitFor([&] { return LabelText(dialog, IDC_FIRMWARE_VER) == "150401 1131 QFW7301.MOD"; }));
    // Types the new identifiers lack keep the blank.
    EXPECT_EQ(LabelText(dialog, IDC_LOADER_VER), " ");
    ASSERT_TRUE(WaitForEnd());
    // The shared status becomes "Ready " before the label does, so the end of the operation is not
    // enough; the last text must also have been recorded on a tick.
    ASSERT_TRUE(WaitFor([&] { return !statusTexts.isEmpty() && statusTexts.back() == "Ready "; }));

    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].operation, fake_carrow::Operation::Download);
    EXPECT_EQ(calls[1].printer, u"Talvik B");
    EXPECT_EQ(CheckedCopyMismatch(calls[1].file, calls[1].fileBytes, Kit16("QFW7301.MOD")), "");
    EXPECT_EQ(calls[1].type, DL_MOD);
    // The dialog sets this text itself before it calls the library, so the user sees something
    // until the library reports its first step.
    EXPECT_EQ(calls[1].statusAtEntry, u"Switch to loader mode ");
    // Every step was on screen, in order.
    const QStringList expected = {"Reading binary file ... ", "Downloading ...",
                                  "Download completed",
                                  "Download completed, exit loader mode,...pls wait..", "Ready "};
    // Looks for the expected texts as a subsequence. next moves on when the awaited text turns up
    // and other texts in between are passed over, so it reaches 5 exactly when the five texts
    // occurred in this order.
    qsizetype next = 0;
    for (const QString& text : statusTexts) {
        if (next < expected.size() && text == expected[next]) {
            ++next;
        }
    }
    EXPECT_EQ(next, expected.size()) << statusTexts.join(" | ").toStdString();

    // The highest value is kept by a signal handler because the bar goes back to 0 after the end
    // and reading it late would miss the peak.
    EXPECT_EQ(highest, 100);
    // The bar keeps its place for a while after the end, then returns to 0.
    ASSERT_TRUE(WaitFor([&] { return progress->value() == 0; }));
    EXPECT_TRUE(harness.messages.shown.empty());
    // "Download" stays as the file choice left it.
    EXPECT_TRUE(download->isEnabled());
}

TEST_F(Workflow, FailedDownloadTellsAndStillSplitsWhatTheBufferHolds) {
    QuerySucceeds();
    ChooseFile(1, Kit("QLD7300.FRM"));
    // The earlier query had filled the fields, so the blank checked at the end shows that the
    // failed download cleared them and found nothing to put in.
    fake_carrow::SetScript({.result = LDR_WRITE_FAILED, .identifiers = std::nullopt, .steps = {}});
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    // A failed download is told through Tell with a title of its own, not through Warn as a failed
    // query is.
    EXPECT_FALSE(harness.messages.shown[0].warning);
    EXPECT_EQ(harness.messages.shown[0].title, "Download Error");
    EXPECT_TRUE(harness.messages.shown[0].text.startsWith(
        "Download unsuccessful\n\nResult 0x20000103 LDR_WRITE_FAILED: "));
    // Nothing came back: every field is left at its blank.
    EXPECT_EQ(LabelText(dialog, IDC_FIRMWARE_VER), " ");
}

// The status line tells the operation layer's step: the pages' figures in
// the bar and the step as the status's tip, both gone once the operation
// has ended. The call is held while the pages are half sent.
TEST_F(Workflow, DownloadShowsTheLayersStepBesideTheStatus) {
    static const char16_t kDownloading[] = u"Downloading ...";
    QuerySucceeds();
    // The size is chosen for round figures: the scripted 50 percent of 2048 bytes is 1024, which
    // the bar shows as "1.0 KiB of 2.0 KiB".
    ChooseFile(0,
               QString::fromStdString(dir.Write("QFW7300.MOD", std::string(2048, 'M')).string()));
    fake_carrow::SetScript({.result = 0,
                            .identifiers = kIdentifiers,
                            .steps = {{kDownloading, 50.0f, 0}},
                            .hold = true});
    QTest::mouseClick(download, Qt::LeftButton);
    // The call is held after its single step, so this state lasts until Release and cannot be
    // missed by polling.
    ASSERT_TRUE(WaitFor([&] { return progress->text() == "1.0 KiB of 2.0 KiB"; }))
        << progress->text().toStdString();
    EXPECT_TRUE(progress->isTextVisible());
    EXPECT_EQ(FindControl(dialog, IDC_STATUS)->toolTip(), "sending the file");
    // The status text itself stays the library's.
    EXPECT_TRUE(WaitFor([&] { return LabelText(dialog, IDC_STATUS) == "Downloading ..."; }))
        << LabelText(dialog, IDC_STATUS).toStdString();

    fake_carrow::Release();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(progress->isTextVisible());
    EXPECT_EQ(FindControl(dialog, IDC_STATUS)->toolTip(), "");
}

// The step's tip names the waits of the printer's port: over USB the printer
// leaves the bus and comes back before it answers. The call is held while
// the printer switches to its load mode.
class LoadModeTip : public Workflow {
  protected:
    // Builds the expected tip with the same functions of the operation layer instead of a fixed
    // wording. The size and type must agree with the file that Check writes: 2048 bytes as DL_MOD.
    static std::string Expected(bool usb) {
        return qtlops::DescribeStep(qtlops::DownloadProgress(2048, DL_MOD, usb)
                                        .Observe(carrow::kStatusSwitchToLoader, 0.0f))
            .step;
    }
    void Check(bool usb) {
        if (usb) {
            // The dialog is already open at this point, so the test depends on the port being
            // asked from the catalog later than that. Talvik A is the selected printer, the first
            // entry of the list.
            harness.printers.usbPrinters = {u"Talvik A"};
        }
        QuerySucceeds();
        ChooseFile(
            0, QString::fromStdString(dir.Write("QFW7300.MOD", std::string(2048, 'M')).string()));
        fake_carrow::SetScript({.result = 0,
                                .identifiers = kIdentifiers,
                                .steps = {{carrow::kStatusSwitchToLoader, 0.0f, 0}},
                                .hold = true});
        QTest::mouseClick(download, Qt::LeftButton);
        // EXPECT is used rather than ASSERT, so that a wrong tip does not leave the function
        // before the held call is released and the end is checked.
        EXPECT_TRUE(WaitFor([&] {
            return FindControl(dialog, IDC_STATUS)->toolTip().toStdString() == Expected(usb);
        })) << FindControl(dialog, IDC_STATUS)->toolTip().toStdString();
        fake_carrow::Release();
        ASSERT_TRUE(WaitForEnd());
    }
};

TEST_F(LoadModeTip, OnASerialPort) {
    Check(false);
}

TEST_F(LoadModeTip, OnAUsbPortTheWaitIsLonger) {
    // If both ports gave the same tip, the check below would pass even with the port ignored, so
    // the difference is established first.
    EXPECT_NE(Expected(true), Expected(false));
    Check(true);
}

TEST_F(Workflow, ClosingIsRefusedWhileAnOperationRuns) {
    QuerySucceeds();
    ChooseFile(0, Kit("QFW7300.MOD"));
    fake_carrow::SetScript({.result = 0, .identifiers = kIdentifiers, .steps = {}, .hold = true});
    QTest::mouseClick(download, Qt::LeftButton);
    // The operation must have reached the library before the close attempts, otherwise they could
    // come before there is a call to protect.
    ASSERT_TRUE(WaitFor([] { return fake_carrow::CallsStarted() == 2; }));

    QTest::mouseClick(FindControl(dialog, IDOK), Qt::LeftButton);
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    // One message for each of the three ways to close: the Exit button, Escape and the window's
    // close request.
    ASSERT_EQ(harness.messages.shown.size(), 3u);
    for (const ShownMessage& message : harness.messages.shown) {
        EXPECT_TRUE(message.warning);
        EXPECT_TRUE(message.text.contains("still running")) << message.text.toStdString();
    }

    fake_carrow::Release();
    // Once the operation has ended, the same button closes the dialog, leaves no operation thread
    // behind and adds no fourth message.
    ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    QTest::mouseClick(FindControl(dialog, IDOK), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->HasOperationThreads());
    EXPECT_EQ(harness.messages.shown.size(), 3u);
}

TEST_F(Workflow, ChoicesMadeWhileAnOperationRunsDoNotChangeIt) {
    QuerySucceeds();
    ChooseFile(0, Kit("QFW7301.MOD"));
    printers->setCurrentIndex(1);
    // The call is held so that the choices below fall between its start and its end.
    fake_carrow::SetScript(
        {.result = 0, .identifiers = "$MOD$ 150401 1131 QFW7301.MOD", .steps = {}, .hold = true});
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return fake_carrow::CallsStarted() == 2; }));

    // The lists stay usable; the commands that start an operation do not.
    ChooseFile(1, Kit("QLD7300.FRM"));
    printers->setCurrentIndex(0);
    harness.files.Answer(QString::fromStdString((dir.path() / "other.ini").string()));
    // Triggering a disabled action does nothing, so the queued answer for other.ini is never taken
    // and no call is added.
    writeSetting->trigger();
    // The dialog's own type has already moved on to DL_FRM, while the recorded call is checked for
    // DL_MOD below. This is why an operation may not read its parameters from the dialog after it
    // has started.
    EXPECT_EQ(dialog->FileType(), DL_FRM);
    fake_carrow::Release();
    ASSERT_TRUE(WaitForEnd());

    // One operation: the download as it was started, split afterwards as a
    // download is (a settings operation would not be).
    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(CheckedCopyMismatch(calls[1].file, calls[1].fileBytes, Kit16("QFW7301.MOD")), "");
    EXPECT_EQ(calls[1].type, DL_MOD);
    EXPECT_EQ(calls[1].printer, u"Talvik B");
    ASSERT_TRUE(
        WaitFor([&] { return LabelText(dialog, IDC_FIRMWARE_VER) == "150401 1131 QFW7301.MOD"; }));
}

TEST_F(Workflow, ControlsThatStartOperationsAreDisabledWhileOneRuns) {
    QuerySucceeds();
    ChooseFile(0, Kit("QFW7301.MOD"));
    fake_carrow::SetScript({.result = 0, .identifiers = kIdentifiers, .steps = {}, .hold = true});
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return fake_carrow::CallsStarted() == 2; }));
    EXPECT_FALSE(download->isEnabled());
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_FALSE(readSetting->isEnabled());
    EXPECT_FALSE(writeSetting->isEnabled());
    // Clicks reach nothing.
    QTest::mouseClick(connect, Qt::LeftButton);
    QTest::mouseClick(download, Qt::LeftButton);
    fake_carrow::Release();
    // Waits for the button itself, because the controls may be enabled again a little later than
    // the library call returns.
    ASSERT_TRUE(WaitFor([&] { return connect->isEnabled(); }));
    EXPECT_EQ(fake_carrow::Calls().size(), 2u);
    // Back as the choices made allow.
    EXPECT_TRUE(download->isEnabled());
    EXPECT_TRUE(download->isDefault());
    EXPECT_TRUE(readSetting->isEnabled());
    EXPECT_TRUE(writeSetting->isEnabled());
}

TEST_F(Workflow, DownloadAfterASettingsCommandSendsTheChosenFile) {
    // Settings commands need a .ref file in the folder of the settings file, and without one they
    // send nothing.
    dir.Write("printer.ref");
    QuerySucceeds();
    ChooseFile(1, Kit("QLD7300.FRM"));
    // Writing settings opens an existing file, while the later read is given the name of a file
    // still to be created, so just this one is written beforehand.
    harness.files.Answer(QString::fromStdString(dir.Write("saved.ini").string()));
    writeSetting->trigger();
    ASSERT_TRUE(WaitForEnd());
    // The next command must wait for the controls to be enabled again, since a trigger on a
    // disabled action would be lost and the call count would be off.
    ASSERT_TRUE(WaitFor([&] { return download->isEnabled(); }));
    harness.files.Answer(QString::fromStdString((dir.path() / "new.ini").string()));
    readSetting->trigger();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(WaitFor([&] { return download->isEnabled(); }));

    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    // The four calls are the query, the settings write, the settings read and the download. The
    // last must carry QLD7300.FRM, although both settings commands used a file name and type of
    // their own in between.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].operation, fake_carrow::Operation::Download);
    EXPECT_EQ(CheckedCopyMismatch(calls[3].file, calls[3].fileBytes, Kit16("QLD7300.FRM")), "");
    EXPECT_EQ(calls[3].type, DL_FRM);
    // The field still names the file that "Download" sends.
    EXPECT_EQ(LabelText(dialog, IDC_FILE_DISPLAY), Kit("QLD7300.FRM"));
}

TEST_F(Workflow, FailedDownloadNeverShowsTheCompletionText) {
    QuerySucceeds();
    ChooseFile(0, Kit("QFW7300.MOD"));
    fake_carrow::SetScript({.result = LDR_WRITE_FAILED, .identifiers = std::nullopt, .steps = {}});
    // Gathers each text seen while polling, both from the label and from the shared status,
    // because a passing text may show up in just one of them. Texts are inserted before the end is
    // tested, so the last state is included.
    QSet<QString> seen;
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
        seen.insert(LabelText(dialog, IDC_STATUS));
        seen.insert(QString::fromStdU16String(Status()));
        return !dialog->Busy() && Status() == u"Ready ";
    }));
    EXPECT_FALSE(seen.contains("Download completed, exit loader mode,...pls wait.."));
    EXPECT_TRUE(seen.contains("Download unsuccessful, pls wait.."));
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_TRUE(harness.messages.shown[0].text.startsWith("Download unsuccessful"));
}

TEST_F(Workflow, ResultLineStaysUntilTheNextOperation) {
    QuerySucceeds();
    EXPECT_TRUE(LabelText(dialog, IDC_RESULT).startsWith("Version query: 3 identifiers read in "))
        << LabelText(dialog, IDC_RESULT).toStdString();
    ChooseFile(0, Kit("QFW7301.MOD"));
    // The new identifiers differ from those of the first query, and the file's content, "module
    // data", holds no $MOD$ record to compare with. The verdict is therefore "changed" and not
    // "verified".
    fake_carrow::SetScript(
        {.result = 0, .identifiers = "$MOD$ 150401 1131 QFW7301.MOD", .steps = {}, .hold = true});
    QTest::mouseClick(download, Qt::LeftButton);
    // Cleared when the next operation starts.
    EXPECT_EQ(LabelText(dialog, IDC_RESULT), "");
    fake_carrow::Release();
    ASSERT_TRUE(WaitForEnd());
    // The line is filled in by a closing step that can come after the status is "Ready ", so it
    // gets a wait of its own.
    ASSERT_TRUE(WaitFor([&] { return !LabelText(dialog, IDC_RESULT).isEmpty(); }));
    const QString line = LabelText(dialog, IDC_RESULT);
    EXPECT_TRUE(line.startsWith("Download of QFW7301.MOD: changed in ")) << line.toStdString();
    // The log is looked for in the current folder of the process, and the line gives its full
    // path.
    const QString log = QDir::current().filePath("Carrow.log");
    EXPECT_TRUE(line.endsWith(" Log: " + log)) << line.toStdString();
    // The status returns to "Ready " on the next tick; the line stays.
    QMetaObject::invokeMethod(dialog->findChild<QTimer*>("timer1"), "timeout",
                              Qt::DirectConnection);
    EXPECT_EQ(LabelText(dialog, IDC_STATUS), "Ready ");
    EXPECT_EQ(LabelText(dialog, IDC_RESULT), line);
}

TEST_F(Workflow, AccessDeniedNamesTheNodeAndItsGroup) {
    // An ordinary file takes the place of the device node. That is enough here, because the
    // message needs just its path and its group, and the denied access comes from the script.
    const std::string node = dir.Write("ttyQTL0").string();
    harness.printers.devices[u"Talvik A"] = node;
    printers->setEditText("Talvik A");
    fake_carrow::SetScript(
        {.result = ERROR_ACCESS_DENIED, .identifiers = std::nullopt, .steps = {}});
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    const QString text = harness.messages.shown[0].text;
    EXPECT_TRUE(text.contains("Result 0x5 (5) ERROR_ACCESS_DENIED")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString("Access to " + node +
                                                     " is denied: it belongs "
                                                     "to the group ")))
        << text.toStdString();
}

using qtl::testing::NodeHolder;

TEST_F(Workflow, PortInUseNamesTheProgramThatHoldsIt) {
    const std::string node = dir.Write("ttyQTL0").string();
    harness.printers.devices[u"Talvik A"] = node;
    printers->setEditText("Talvik A");
    // The holder keeps the node in use while the message is composed, so it has to stay in scope
    // until the click has returned. Its process id must be valid for the name and number expected
    // below.
    NodeHolder holder(node);
    ASSERT_GT(holder.pid(), 0);
    fake_carrow::SetScript(
        {.result = ERROR_SHARING_VIOLATION, .identifiers = std::nullopt, .steps = {}});
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    const QString text = harness.messages.shown[0].text;
    EXPECT_TRUE(text.contains("Result 0x20 (32) ERROR_SHARING_VIOLATION: ")) << text.toStdString();
    const QString program = QString::fromStdString(qtl::portlock::ProgramName(holder.pid()));
    EXPECT_TRUE(text.contains("\nThe printer's port is in use by " + program + " (pid " +
                              QString::number(holder.pid()) + "): close it and try again.\n"))
        << text.toStdString();
    // With the holder known, the message tells the user to close that program. Advice about
    // switching the printer would lead away from the cause, so it must be absent.
    EXPECT_FALSE(text.contains("off and on"));
    EXPECT_FALSE(text.contains("switch"));
}

// A download that the library reports as successful, with the file's content and the identifiers
// read back afterwards. Together with the identifiers of the query before it, these decide the
// verdict.
struct VerdictCase {
    const char* name;
    const char* fileContent;              // the file to download
    std::optional<std::string> reported;  // the identifiers after the download
    const char* verdict;
    const char16_t* status;  // while the printer leaves load mode
    const char* message;     // beginning of the box; "" for none
};

class DownloadVerdict : public Workflow, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(DownloadVerdict, StatusResultLineAndMessageTellIt) {
    const VerdictCase& c = GetParam();
    QuerySucceeds();
    // The file name is the same in each case, so the verdict can depend on the content and the
    // reported identifiers but not on the name.
    ChooseFile(0, QString::fromStdString(dir.Write("QFW7301.MOD", c.fileContent).string()));
    fake_carrow::SetScript({.result = 0, .identifiers = c.reported, .steps = {}});
    // The text shown while the printer leaves load mode is replaced by "Ready ", so each status
    // met on the way is collected and looked up afterwards.
    std::set<std::u16string> statuses;
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
        statuses.insert(Status());
        return !dialog->Busy() && Status() == u"Ready ";
    }));
    ASSERT_TRUE(WaitFor([&] { return !LabelText(dialog, IDC_RESULT).isEmpty(); }));
    EXPECT_TRUE(statuses.contains(c.status));
    EXPECT_TRUE(LabelText(dialog, IDC_RESULT)
                    .startsWith(QString("Download of QFW7301.MOD: ") + c.verdict + " in "))
        << LabelText(dialog, IDC_RESULT).toStdString();
    // Verdicts without a message must not open any box, and the remaining checks would have no
    // entry to read.
    if (std::string(c.message).empty()) {
        EXPECT_TRUE(harness.messages.shown.empty());
        return;
    }
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_EQ(harness.messages.shown[0].title, "Download Error");
    EXPECT_TRUE(harness.messages.shown[0].text.startsWith(c.message))
        << harness.messages.shown[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, DownloadVerdict,
    ::testing::Values(
        VerdictCase{"Verified", "head\n$MOD$ QTL7300 FW 2.10 QTLFW210.MOD\ndata",
                    "$MOD$ QTL7300 FW 2.10 QTLFW210.MOD $MOD$ 150101 0210 QLD7300.FRM", "verified",
                    u"Download completed, exit loader mode,...pls wait..", ""},
        // The error box names both identifiers.
        VerdictCase{"Mismatch", "$MOD$ QTL7300 FW 2.10 QTLFW210.MOD\n",
                    "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD", "mismatch",
                    u"Download mismatch: the printer reports another module, pls wait..",
                    "Download mismatch\n\nThe file carries QTL7300 FW 2.10 QTLFW210.MOD, but the "
                    "printer reports QTL7300 FW 1.23 QTLFW123.MOD"},
        VerdictCase{"Changed", "no record here", "$MOD$ 150401 1131 QFW7301.MOD", "changed",
                    u"Download completed, exit loader mode,...pls wait..", ""},
        VerdictCase{"Unconfirmed", "$MOD$ QTL7300 FW 2.10 QTLFW210.MOD\n", std::nullopt,
                    "unconfirmed", u"Download unconfirmed by the printer, pls wait..",
                    "Download unconfirmed\n\nThe printer reported no module identifiers"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that is turned down by its name or size. The reason is expected word for word in both the
// box and the result line.
struct RefusalCase {
    const char* name;
    const char* fileName;
    const char* content;
    const char* reason;  // the first sentence of the box, and of the result line
};

class DownloadRefusal : public Workflow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DownloadRefusal, RefusesBeforeThePrinterIsTouched) {
    const RefusalCase& c = GetParam();
    QuerySucceeds();
    ChooseFile(0, QString::fromStdString(dir.Write(c.fileName, c.content).string()));
    RecordStatusTexts();
    QTest::mouseClick(download, Qt::LeftButton);
    // A refused download is over when its button is enabled again. The result line arrives by a
    // step of its own and is waited for separately.
    ASSERT_TRUE(WaitFor([&] { return !dialog->Busy() && download->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return !LabelText(dialog, IDC_RESULT).isEmpty(); }));

    ASSERT_EQ(fake_carrow::Calls().size(), 1u);  // the query only
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_EQ(harness.messages.shown[0].title, "Error");
    EXPECT_EQ(harness.messages.shown[0].text,
              QString("Download refused\n\n") + c.reason +
                  "\nNothing was sent to the printer: choose the file of this type (its name "
                  "ends in .MOD), then press \"Download\" again.");
    EXPECT_EQ(LabelText(dialog, IDC_RESULT),
              QString("Download of ") + c.fileName + ": not started, " + c.reason);
    // The absence of the load mode text shows that the refusal came before the operation's first
    // visible step, not after a switch and a return.
    EXPECT_FALSE(statusTexts.contains("Switch to loader mode "));
    EXPECT_FALSE(statusTexts.contains("Download completed, exit loader mode,...pls wait.."));
}

// The first file has the right name but no bytes. The second has content and a record, but ends in
// .FRM while position 0 stands for the .MOD type.
INSTANTIATE_TEST_SUITE_P(
    Files, DownloadRefusal,
    ::testing::Values(RefusalCase{"Empty", "QFW7301.MOD", "",
                                  "QFW7301.MOD is empty: there is nothing to send."},
                      // The firmware type was chosen, a loader file given.
                      RefusalCase{"OtherType", "QLD7300.FRM", "$MOD$ 1 QLD7300.FRM",
                                  "QLD7300.FRM is not a .MOD file (its name must end in .MOD)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workflow, ExtensionInAnotherLetterCaseIsSent) {
    QuerySucceeds();
    // The file type is checked by the name's ending without regard to case, so .mod passes where
    // .MOD is asked for. The second recorded call proves that it was sent.
    ChooseFile(0, QString::fromStdString(dir.Write("qfw7301.mod", "data").string()));
    fake_carrow::SetScript({.result = 0, .identifiers = kIdentifiers, .steps = {}});
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(fake_carrow::Calls().size(), 2u);
    EXPECT_EQ(fake_carrow::Calls()[1].operation, fake_carrow::Operation::Download);
}

// A version field and the whole identifier expected in it, whether or not the label has room to
// show it.
struct LongIdentifier {
    int id;
    const char* text;
};

TEST_F(Workflow, LongIdentifiersAreElidedWithTheWholeTextAtHand) {
    // Unlike the default identifiers these are separated by semicolons, which must not appear in
    // the fields. All seven types are present, with names long enough to exceed a narrow field.
    QuerySucceeds(
        "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD;$MOD$ LOADER 2.01 QTLLD201.FRM;"
        "$MOD$ FONT LATIN 1.10 QTLFN110.FNT;$MOD$ FONT ASIA 1.00 QTLTB100.TBF;"
        "$MOD$ BOOTSTRAP 1.02 QTLBS102.BST;$MOD$ FPGA IMAGE 3.10 QTLFP310.PGA;"
        "$MOD$ MAGNETIC STRIPE READER 1.05 QTLMS105.MSR");
    const LongIdentifier fields[] = {
        {IDC_FIRMWARE_VER, "QTL7300 FW 1.23 QTLFW123.MOD"},
        {IDC_FONT_TBF_VER, "FONT ASIA 1.00 QTLTB100.TBF"},
        {IDC_MSR_VER, "MAGNETIC STRIPE READER 1.05 QTLMS105.MSR"},
    };
    for (const LongIdentifier& field : fields) {
        SCOPED_TRACE(field.text);
        auto* label = Control<QLabel>(dialog, field.id);
        EXPECT_EQ(LabelText(dialog, field.id), field.text);
        EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        const QFontMetrics metrics(label->font());
        // Whether a text fits depends on the font of the machine, so the test measures it as the
        // label does and accepts either outcome: a shortened text with the whole one as tip, or
        // the whole text.
        if (metrics.horizontalAdvance(field.text) > label->contentsRect().width()) {
            // Cut in the middle: the file name at the end stays in view.
            EXPECT_NE(label->text(), field.text);
            // The last three characters are the file's extension, for example MOD.
            EXPECT_TRUE(label->text().endsWith(QString(field.text).right(3)));
            EXPECT_EQ(label->toolTip(), field.text);
        } else {
            EXPECT_EQ(label->text(), field.text);
        }
    }
    // A wider window gives the fields the room.
    auto* msr = Control<QLabel>(dialog, IDC_MSR_VER);
    const int before = msr->width();
    dialog->resize(dialog->width() + 400, dialog->height());
    // The layout acts on the new size when events are processed; before that the label still has
    // its old width.
    QCoreApplication::processEvents();
    // The field is expected to take the full 400 pixels, so no other column may grow with the
    // window.
    EXPECT_EQ(msr->width(), before + 400);
    EXPECT_EQ(msr->text(), "MAGNETIC STRIPE READER 1.05 QTLMS105.MSR");
    // "Copy" takes every identifier at once.
    QAction* copy = nullptr;
    for (QAction* action : msr->actions()) {
        // The ampersand marks the keyboard letter of the menu entry and is part of the action's
        // text, so it has to be in the comparison.
        if (action->text() == "&Copy") {
            copy = action;
        }
    }
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, dialog->IdentifiersText());
    EXPECT_TRUE(
        copied.startsWith("Firmware: QTL7300 FW 1.23 QTLFW123.MOD\nLoader: LOADER 2.01 "
                          "QTLLD201.FRM\n"))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains("\nMSR: MAGNETIC STRIPE READER 1.05 QTLMS105.MSR"));
}

TEST_F(Workflow, ReadSettingWritesANewFileWithTheQueriedModules) {
    // The reference file lies in the folder that will hold the new settings file, which is where
    // the command looks for it.
    dir.Write("printer.ref");
    QuerySucceeds();
    // The file is not created here: the command receives it as the name to write to.
    const std::string iniOut = (dir.path() / "new.ini").string();
    harness.files.Answer(QString::fromStdString(iniOut));
    readSetting->trigger();
    ASSERT_TRUE(WaitForEnd());

    ASSERT_EQ(harness.files.saveRequests.size(), 1u);
    EXPECT_EQ(harness.files.saveRequests[0].defaultExtension, "ini");
    EXPECT_EQ(harness.files.saveRequests[0].initialName, "");
    EXPECT_EQ(harness.files.saveRequests[0].filter,
              "Settings files (*.ini)|*.ini|All Files (*.*)|*.*||");
    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    ASSERT_EQ(calls.size(), 2u);
    const fake_carrow::Call& call = calls[1];
    EXPECT_EQ(call.operation, fake_carrow::Operation::Settings);
    EXPECT_EQ(call.printer, u"Talvik A");
    // Reading settings sends no file. The chosen name travels as the settings file to create, and
    // the file argument stays empty.
    EXPECT_EQ(call.file, u"");
    EXPECT_EQ(qtl::Utf16ToUtf8(call.reference), (dir.path() / "printer.ref").string());
    EXPECT_EQ(qtl::Utf16ToUtf8(call.settingsToCreate), iniOut);
    EXPECT_EQ(call.type, DL_INI);
    // The header is built from the query's identifiers: the revision without the file name, then
    // the module files with the leading blank they were stored with.
    EXPECT_EQ(call.header[0], "150312 1130");
    EXPECT_EQ(call.header[1], "Quintal 7300");
    EXPECT_EQ(call.header[2], " QFW7300.MOD");
    EXPECT_EQ(call.header[3], " QFN7300.FNT");
    EXPECT_EQ(call.header[4], " QLD7300.FRM");
    EXPECT_EQ(call.header[5], "");  // no .TBF reported
    // Slot 8 has no value at all, unlike slot 5, which holds an empty string for a type that the
    // printer did not report.
    EXPECT_EQ(call.header[8], std::nullopt);

    EXPECT_EQ(qtl::Utf16ToUtf8(dialog->BasePath()), dir.path().string());
    EXPECT_EQ(qtl::Utf16ToUtf8(dialog->RefPath()), (dir.path() / "printer.ref").string());
    // The dialog has switched to the settings type with an empty file path, although a file for
    // "Download" may have been chosen earlier and is kept apart from this.
    EXPECT_EQ(dialog->FileType(), DL_INI);
    EXPECT_EQ(dialog->FilePath(), u"");
    EXPECT_TRUE(harness.messages.shown.empty());
    // The settings operation leaves the version fields alone.
    EXPECT_EQ(LabelText(dialog, IDC_FIRMWARE_VER), "150312 1130 QFW7300.MOD");
}

TEST_F(Workflow, WriteSettingWorksBeforeAnyQuery) {
    dir.Write("printer.ref");
    // Here the settings file must exist, since its content is what goes to the printer.
    const std::string ini = dir.Write("saved.ini").string();
    harness.files.Answer(QString::fromStdString(ini));
    writeSetting->trigger();
    ASSERT_TRUE(WaitForEnd());

    ASSERT_EQ(harness.files.openRequests.size(), 1u);
    EXPECT_EQ(harness.files.openRequests[0].defaultExtension, "INI");
    EXPECT_EQ(harness.files.openRequests[0].initialName, "*.INI");
    const std::vector<fake_carrow::Call> calls = fake_carrow::Calls();
    // One call means that the command runs without a version query of its own.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(qtl::Utf16ToUtf8(calls[0].file), ini);
    EXPECT_EQ(calls[0].printer, u"Talvik A");
    // Writing passes no header fields, which is why it does not depend on identifiers and is
    // available before any query.
    for (const std::optional<std::string>& field : calls[0].header) {
        EXPECT_EQ(field, std::nullopt);
    }
    // The caption names no settings file: "Download" would not send it.
    EXPECT_EQ(dialog->windowTitle(), "QTLLOADER_2015 ");
    EXPECT_TRUE(harness.messages.shown.empty());
    // Asked first, naming the printer and the file.
    ASSERT_EQ(harness.messages.asked.size(), 1u);
    EXPECT_EQ(harness.messages.asked[0].title, "WriteSetting");
    EXPECT_TRUE(harness.messages.asked[0].text.contains("\"Talvik A\""));
    EXPECT_TRUE(harness.messages.asked[0].text.contains(QString::fromStdString(ini)));
}

TEST_F(Workflow, AnotherPrinterStartsWithoutThePreviousPrintersIdentifiers) {
    QuerySucceeds();
    // These checks make sure that there is something to forget: a known printer, filled fields and
    // an enabled command.
    ASSERT_EQ(printers->currentText(), "Talvik A");
    ASSERT_EQ(LabelText(dialog, IDC_FIRMWARE_VER), "150312 1130 QFW7300.MOD");
    ASSERT_TRUE(readSetting->isEnabled());

    // The user moves to the next printer of the list with the keyboard.
    printers->setFocus();
    // A key press counts as a choice by the user and makes the box emit its signals, which setting
    // the index from code would do only in part.
    QTest::keyClick(printers, Qt::Key_Down);
    ASSERT_EQ(printers->currentText(), "Talvik B");
    for (int id : {IDC_FIRMWARE_VER, IDC_LOADER_VER, IDC_FONT_FNT_VER}) {
        // The fields are empty here, not set to the blank that a query leaves for a type without
        // an identifier.
        EXPECT_EQ(LabelText(dialog, id), "") << id;
    }
    // Nor does a settings header or a download's verdict use them.
    EXPECT_EQ(ModuleFileOf(dialog->Modules(), DL_MOD), "");
    // Reading settings puts the module names into the file's header, so it stays disabled until
    // the new printer has been queried.
    EXPECT_FALSE(readSetting->isEnabled());
    EXPECT_EQ(LabelText(dialog, IDC_RESULT), "");

    // Back to the first printer: its identifiers are read again, not shown
    // from memory.
    QTest::keyClick(printers, Qt::Key_Up);
    EXPECT_EQ(LabelText(dialog, IDC_FIRMWARE_VER), "");
}

TEST_F(Workflow, AFortyCharacterIdentifierShowsItsVersionAtTheDefaultSize) {
    // 40 characters: the version 2.10 stands before the file name.
    const QString identifier = QStringLiteral("QTL7300 FW 2.10 BUILD 15031 QTLFW210.MOD");
    ASSERT_EQ(identifier.size(), 40);
    // The converted text lives until the end of this statement. That is long enough, because the
    // query ends inside the call.
    QuerySucceeds(qPrintable(QStringLiteral("$MOD$ ") + identifier));
    auto* firmware = dynamic_cast<ElidingLabel*>(FindControl(dialog, IDC_FIRMWARE_VER));
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(firmware->FullText(), identifier);
    // Depends on the default window size and the label's font, so a change to the layout that
    // narrows the version column shows up here.
    EXPECT_TRUE(firmware->FitsUnelided()) << firmware->text().toStdString();

    // Narrowed to the template's width, the end is cut, never the version.
    dialog->resize(dialog->minimumSizeHint().width(), dialog->height());
    QCoreApplication::processEvents();
    const QString shown = firmware->text();
    EXPECT_FALSE(firmware->FitsUnelided());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("QTL7300 FW 2.10 "))) << shown.toStdString();
    EXPECT_EQ(firmware->toolTip(), identifier);
}

// A station whose policy (named by QTL_POLICY_DIR, there being no installed
// one) requires a good signature for every file.
class SignedDownload : public Workflow {
  protected:
    void SetUp() override {
        // The check comes before the base class opens the dialog, so a skipped test leaves the
        // dialog pointer null, and TearDown relies on that.
        if (::geteuid() != 0 || std::filesystem::exists("/etc/qtl")) {
            GTEST_SKIP() << "needs root (the policy must belong to root) and no policy "
                            "installed in /etc/qtl";
        }
        // The dialog opens before the policy exists. The policy has to be complete and
        // QTL_POLICY_DIR set before the first file is chosen, because that is when the signature
        // line is filled.
        Workflow::SetUp();
        const std::filesystem::path policy = scratch.path() / "policy";
        std::filesystem::create_directories(policy / "trusted-keys");
        // The modes are set explicitly, 755 for the folder and 640 for the file, so that they do
        // not depend on the umask of the test run. Neither lets the group or others write.
        std::filesystem::permissions(
            policy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                        std::filesystem::perms::others_exec);
        std::ofstream(policy / "policy.toml") << "require_signature = true\n";
        std::filesystem::permissions(policy / "policy.toml",
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
        for (const std::filesystem::path& key : keys.trustedKeyFiles) {
            std::filesystem::copy_file(key, policy / "trusted-keys" / key.filename());
        }
        ::setenv("QTL_POLICY_DIR", policy.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QTL_POLICY_DIR");
        // After a skip there is no dialog to wait for, and the base class would follow a null
        // pointer. The variable is removed in either case, so later tests do not run under this
        // policy.
        if (dialog != nullptr) {
            Workflow::TearDown();
        }
    }

    const qtl::testing::TestKeys& keys = qtl::testing::TestKeys::Get();
    qtl::testing::ScratchFolder scratch;
};

TEST_F(SignedDownload, TheSignerShowsOnceAFileIsChosenAndAnUnsignedFileIsRefused) {
    QuerySucceeds();
    ASSERT_TRUE(WaitForEnd());
    const std::filesystem::path signedFile = dir.Write("QFW7301.MOD", "$MOD$ 1 QFW7301.MOD");
    // The signature is written beside the module under the same name with .sig added, and it must
    // be there before the file is chosen, since the label is read right afterwards.
    keys.Sign(qtl::testing::kTrusted, signedFile, signedFile.string() + ".sig", false);
    ChooseFile(0, QString::fromStdString(signedFile.string()));
    EXPECT_EQ(LabelText(dialog, IDC_SIGNATURE),
              QString::fromStdString("Signature: signed by Site Signer <signer@example.com> (" +
                                     keys.trustedFingerprint + ")"));

    const std::filesystem::path unsignedFile = dir.Write("QFW7302.MOD", "$MOD$ 2 QFW7302.MOD");
    // The second choice replaces the first at the same position, so the signature line must change
    // with it and not keep the signer of the previous file.
    ChooseFile(0, QString::fromStdString(unsignedFile.string()));
    EXPECT_EQ(LabelText(dialog, IDC_SIGNATURE), "Signature: unsigned (refused)");
    QTest::mouseClick(download, Qt::LeftButton);
    // The line already says that the file will be refused, yet "Download" stays enabled. The
    // refusal itself happens when the button is pressed, and it ends without a library call.
    ASSERT_TRUE(WaitFor([&] { return !dialog->Busy() && download->isEnabled(); }));
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_TRUE(harness.messages.shown[0].text.startsWith("Download refused\n\nRefused: unsigned"))
        << harness.messages.shown[0].text.toStdString();
    EXPECT_TRUE(harness.messages.shown[0].text.endsWith("Nothing was sent to the printer."));
    EXPECT_EQ(fake_carrow::Calls().size(), 1u);  // the query only
}

// Measures with the application's font, so the widths are computed from the texts instead of being
// fixed numbers. It needs a QApplication but no dialog.
TEST(ElideIdentifier, CutsTheFileNameBeforeTheTextBeforeIt) {
    const QFontMetrics metrics(QApplication::font());
    const QString identifier = QStringLiteral("QTL7300 FW 2.10 QTLFW210.MOD");
    const int head = metrics.horizontalAdvance(QStringLiteral("QTL7300 FW 2.10 "));
    const int whole = metrics.horizontalAdvance(identifier);
    EXPECT_EQ(ElideIdentifier(identifier, metrics, whole), identifier);
    // Room for the version and part of the file name: the file name's
    // middle goes, its start and end stay.
    const QString cut = ElideIdentifier(identifier, metrics, (head + whole) / 2 + 4);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("QTL7300 FW 2.10 Q"))) << cut.toStdString();
    ASSERT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    // Takes what follows the ellipsis, character 0x2026. It must be a non-empty ending of the file
    // name, which shows that the cut fell inside the name.
    const QString end = cut.mid(cut.indexOf(QChar(0x2026)) + 1);
    EXPECT_FALSE(end.isEmpty());
    EXPECT_TRUE(QStringLiteral("QTLFW210.MOD").endsWith(end)) << cut.toStdString();
    // Not even the version fits: the end of the whole text goes.
    const QString tight = ElideIdentifier(identifier, metrics, head / 2);
    EXPECT_TRUE(tight.startsWith(QStringLiteral("QTL"))) << tight.toStdString();
    EXPECT_TRUE(tight.endsWith(QChar(0x2026))) << tight.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(tight), head / 2);
}

TEST_F(Workflow, TheWindowOpensAsTheUserLeftIt) {
    const QSize defaultSize = dialog->size();
    // The size is changed from the default, so that a second window merely opening at its default
    // size would fail the comparison.
    dialog->resize(defaultSize.width() + 120, defaultSize.height());
    dialog->move(37, 53);
    QCoreApplication::processEvents();
    const QRect left = dialog->geometry();
    // Leaving by the Exit button is what stores the geometry. It is read above while the window is
    // still visible, after the move and resize have been processed.
    QTest::mouseClick(FindControl(dialog, IDOK), Qt::LeftButton);
    ASSERT_FALSE(dialog->isVisible());

    // A second harness has a dialog of its own but reads the same settings folder, because that
    // was set for the whole process by the fixture.
    DialogHarness again({u"Talvik A"});
    CQTLLoaderDlg& reopened = again.Open();
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened.size(), left.size());
    EXPECT_EQ(reopened.geometry().topLeft(), left.topLeft());
}

TEST_F(Workflow, WriteSettingSendsNothingWhenTheAnswerIsNo) {
    ChooseFile(0, "/kit/QFW7300.MOD");
    dir.Write("printer.ref");
    harness.files.Answer(QString::fromStdString(dir.Write("saved.ini").string()));
    // The refusal must be queued explicitly, as an empty queue would answer Yes.
    harness.messages.answers.push_back(false);
    writeSetting->trigger();
    EXPECT_EQ(harness.messages.asked.size(), 1u);
    EXPECT_FALSE(dialog->Busy());
    // An operation started by mistake would run on its own thread, so it gets a moment to reach
    // the library before the calls are counted.
    QTest::qWait(50);
    EXPECT_TRUE(fake_carrow::Calls().empty());
    // The caption keeps the download file that "Download" sends.
    EXPECT_EQ(dialog->windowTitle(), "QFW7300");
    EXPECT_TRUE(LabelText(dialog, IDC_RESULT).contains("nothing was sent"));
}

TEST_F(Workflow, SettingsWithoutReferenceFileSendNothing) {
    // The settings file exists but no .ref file is written beside it, which is the one thing
    // missing here.
    harness.files.Answer(QString::fromStdString(dir.Write("saved.ini").string()));
    writeSetting->trigger();
    // Waits just for the operation to end, and then separately for the result line, which is
    // filled in later.
    ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_EQ(harness.messages.shown[0].text, "No Refrence [.ref] file found");
    EXPECT_EQ(harness.messages.shown[0].title, "Error");
    EXPECT_FALSE(harness.messages.shown[0].warning);
    EXPECT_TRUE(fake_carrow::Calls().empty());
    // The result line tells where the search looked and what to do.
    ASSERT_TRUE(WaitFor([&] { return LabelText(dialog, IDC_RESULT).contains("*.ref"); }));
    const QString line = LabelText(dialog, IDC_RESULT);
    EXPECT_TRUE(line.contains(QString::fromStdString(dir.path().string()))) << line.toStdString();
    EXPECT_TRUE(line.contains("Put the printer's reference file beside the settings file"))
        << line.toStdString();
}

TEST_F(Workflow, FailedSettingsCommandTellsDownloadUnsuccessful) {
    dir.Write("printer.ref");
    // The settings commands share the failure message of the download, including its title. The
    // code appears in both notations, since 0x102 is 258.
    fake_carrow::SetScript({.result = WAIT_TIMEOUT, .identifiers = std::nullopt, .steps = {}});
    harness.files.Answer(QString::fromStdString(dir.Write("saved.ini").string()));
    writeSetting->trigger();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_TRUE(harness.messages.shown[0].text.startsWith(
        "Download unsuccessful\n\nResult 0x102 (258) WAIT_TIMEOUT: "));
    EXPECT_EQ(harness.messages.shown[0].title, "Download Error");
}

// A reference file of three parameters.
constexpr char kReference[] = "[MAIN]\r\nBAUD=0010\r\nSPEED=0011\r\n[PRINT]\r\nDARK=0020\r\n";

TEST_F(Workflow, IncompleteSettingsReadNamesTheKeysWithoutValue) {
    dir.Write("printer.ref", kReference);
    QuerySucceeds();
    // The settings file as the library leaves it: the parameters that got no
    // answer are there with empty values.
    const std::string iniOut =
        dir.Write("new.ini", "[MAIN]\r\nBAUD=\r\nSPEED=5\r\n[PRINT]\r\nDARK=\r\n").string();
    fake_carrow::SetScript(
        {.result = LDR_SETTINGS_INCOMPLETE, .identifiers = std::nullopt, .steps = {}});
    harness.files.Answer(QString::fromStdString(iniOut));
    readSetting->trigger();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(WaitFor([&] { return !LabelText(dialog, IDC_RESULT).isEmpty(); }));

    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_EQ(harness.messages.shown[0].title, "Settings Incomplete");
    const QString text = harness.messages.shown[0].text;
    EXPECT_TRUE(
        text.startsWith("Settings read incomplete\n\nThe settings file new.ini was "
                        "written, but 2 parameter(s) got no answer from the printer; "
                        "their values are empty:\n  [MAIN]BAUD\n  [PRINT]DARK\nCheck "))
        << text.toStdString();
    // A parameter that has a value must not be listed, or the user would look for a fault where
    // there is none.
    EXPECT_FALSE(text.contains("[MAIN]SPEED"));
    EXPECT_TRUE(text.contains("Result 0x20000105 LDR_SETTINGS_INCOMPLETE: ")) << text.toStdString();
    EXPECT_FALSE(text.contains("Download unsuccessful"));
    EXPECT_TRUE(LabelText(dialog, IDC_RESULT)
                    .startsWith("Settings read into new.ini: incomplete (result 0x20000105) "))
        << LabelText(dialog, IDC_RESULT).toStdString();
}

TEST_F(Workflow, IncompleteSettingsWriteNamesTheKeysNotSentAndWhy) {
    dir.Write("printer.ref", kReference);
    // Two of the three reference parameters cannot be sent, for different reasons: BAUD has a
    // value that is not accepted, 0x10, and DARK is missing from the file altogether. SPEED=5 goes
    // through and must not be named.
    const std::string ini = dir.Write("saved.ini", "[MAIN]\r\nBAUD=0x10\r\nSPEED=5\r\n").string();
    fake_carrow::SetScript(
        {.result = LDR_SETTINGS_INCOMPLETE, .identifiers = std::nullopt, .steps = {}});
    harness.files.Answer(QString::fromStdString(ini));
    writeSetting->trigger();
    ASSERT_TRUE(WaitForEnd());

    ASSERT_EQ(harness.messages.shown.size(), 1u);
    EXPECT_EQ(harness.messages.shown[0].title, "Settings Incomplete");
    const QString text = harness.messages.shown[0].text;
    EXPECT_TRUE(
        text.startsWith("Settings write incomplete\n\n2 parameter(s) were not sent; the "
                        "printer keeps its values for them:\n  [MAIN]BAUD: "))
        << text.toStdString();
    // Each listed key is followed by a colon and a reason, unlike in the message for reading,
    // where the key stands alone.
    EXPECT_TRUE(text.contains("\n  [PRINT]DARK: ")) << text.toStdString();
    EXPECT_FALSE(text.contains("[MAIN]SPEED"));
    EXPECT_TRUE(text.contains("Result 0x20000105 LDR_SETTINGS_INCOMPLETE: ")) << text.toStdString();
}

TEST_F(Workflow, CancelledSettingsDialogStartsNothing) {
    harness.files.Cancel();
    writeSetting->trigger();
    // The query between the two commands is needed because reading settings is disabled until one
    // has succeeded; a trigger before it would prove nothing about the cancelled dialog.
    QuerySucceeds();
    harness.files.Cancel();
    readSetting->trigger();
    EXPECT_FALSE(dialog->Busy());
    EXPECT_EQ(fake_carrow::Calls().size(), 1u);  // the query only
    EXPECT_EQ(dialog->FileType(), DL_INI);
}

}  // namespace
}  // namespace qtlloader
