// The dialog with the real Carrow, Norvik and port monitor against virtual
// printers (time-scaled). One monitor and two virtual printers serve the
// whole suite: a good one and one that never acknowledges load mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "carrow_api.h"
#include "printer_sim/testing/sim_process.h"
#include "prt_api.h"
#include "qtl/kernel.h"
#include "qtl/port_lock.h"
#include "qtl/registry.h"
#include "qtl/runtime_dir.h"
#include "qtl/session_script.h"
#include "qtl/spooler.h"
#include "qtl/testing/claim_holding_client.h"
#include "qtl/testing/monitor_process.h"
#include "qtl/text.h"
#include "test_support.h"

namespace qtlloader {
namespace {

using namespace qtlloader::testing;
namespace fs = std::filesystem;

// SetUpTestSuite enters the printers in the table under these names, and the tests pick them by
// the same constants. This name is also the beginning of the three others, so a printer has to be
// looked up by its full name and not by a prefix.
constexpr char16_t kGood[] = u"Talvik QTL7300";
constexpr char16_t kMute[] = u"Talvik QTL7300 Mute";
constexpr char16_t kOffline[] = u"Talvik QTL7300 Offline";
// A node nobody may write (the tests may run as root, whom device
// permissions never stop).
constexpr char16_t kLocked[] = u"Talvik QTL7300 Locked";

// State lives in two layers. The static members (folder, printers, monitor) are made once per
// suite and outlive a test, so what the good printer has received keeps growing from test to test.
// The dialog, the recorded messages, the scripted file answers and the work folder are new for
// each test. A test chooses a printer, operates the real controls and then looks at labels,
// messages or the bytes at the printer.
class RealCarrow : public ::testing::Test {
  protected:
    // The order matters: the environment variables come first because they decide where the
    // registry and the monitor's socket live, then the printers, whose link paths go into the
    // table, and the monitor last. Programs that the tests start later with fork and execv inherit
    // the same variables.
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        const fs::path root = folder_->path();
        setenv("QTL_REGISTRY", (root / "registry.reg").c_str(), 1);
        setenv("QTL_RUNTIME_DIR", (root / "run").c_str(), 1);
        // The test runs its own monitor: the spooler must not start one.
        qtl::registry::Update([](qtl::registry::Hive& hive) {
            hive.CreateKey(
                    u"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\"
                    u"Quintal Monitor")
                .SetValue(qtl::registry::DwordValue(u"AutoStart", 0));
        });
        good_ = new qtl::sim::testing::SimProcess;
        mute_ = new qtl::sim::testing::SimProcess;
        fs::create_directories(root / "good");
        fs::create_directories(root / "mute");
        // The error is static, and the derived FailedQuery suite runs this function again in the
        // same process. Without the reset, a failure from an earlier suite would fail the later
        // one too.
        startError_.clear();
        // A failed start is noted here and not asserted; SetUp then reports it in each test. The
        // chain stops at the first failure, so the text names the cause and not what followed from
        // it.
        if (!good_->Start((root / "good").string())) {
            startError_ = "virtual printer: " + good_->Error();
        } else if (!mute_->Start((root / "mute").string(), {"--no-answer", "enter"})) {
            startError_ = "mute virtual printer: " + mute_->Error();
        }
        const std::u16string goodLink = qtl::Utf8ToUtf16(good_->LinkPath());
        qtl::spooler::AddPrinter({kGood, u"COM1:", goodLink, 0, 0, u"QTL7300"}, true);
        qtl::spooler::AddPrinter(
            {kMute, u"COM2:", qtl::Utf8ToUtf16(mute_->LinkPath()), 0, 0, u"QTL7300"}, false);
        // This entry shares the good printer's link and differs in the offline attribute, so a
        // refusal comes from the attribute and not from a dead device.
        qtl::spooler::AddPrinter(
            {kOffline, u"COM3:", goodLink, PRINTER_ATTRIBUTE_WORK_OFFLINE, 0, u"QTL7300"}, false);
        qtl::spooler::AddPrinter({kLocked, u"COM4:", u"/proc/sys/kernel/version", 0, 0, u"QTL7300"},
                                 false);
        monitor_ = new qtl::testing::MonitorProcess;
        // The monitor starts only when both virtual printers did. Otherwise its own result would
        // overwrite the earlier error.
        if (startError_.empty() && !monitor_->Start(QTL_MONITOR_PATH, qtl::MonitorSocketPath(),
                                                    (root / "monitor.out").string())) {
            startError_ = monitor_->Error();
        }
    }
    // The monitor goes first, while the devices it may have open still exist. The folder goes last
    // because the others keep their files in it.
    static void TearDownTestSuite() {
        delete monitor_;
        delete good_;
        delete mute_;
        delete folder_;
    }

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body but still call TearDown, with
        // the dialog not yet created.
        ASSERT_EQ(startError_, "");
        dialog = std::make_unique<CQTLLoaderDlg>(DialogServices{messages, files, printers});
        dialog->show();
        connect = Control<QPushButton>(dialog.get(), IDC_CONNECT);
        download = Control<QPushButton>(dialog.get(), IDC_DOWNLOAD);
        types = Control<QComboBox>(dialog.get(), IDC_FILE_TYPE);
        printerList = Control<QComboBox>(dialog.get(), IDC_PRINTER);
        progress = Control<QProgressBar>(dialog.get(), IDC_PROGRESS);
        readSetting = FindCommand(dialog.get(), ID_READ_SETTING);
        writeSetting = FindCommand(dialog.get(), ID_WRITE_SETTING);
    }
    // An operation may still run when a test ends early on a failed assertion. Waiting for it
    // keeps the dialog from being destroyed in the middle of its work; the null check covers a
    // SetUp that stopped before creating the dialog.
    void TearDown() override {
        if (dialog) {
            WaitFor([&] { return !dialog->Busy(); }, 60000);
        }
    }

    // Both calls are needed. For a name that is not in the table findText gives -1, which leaves
    // no entry selected, and setEditText then puts the name in as if typed. The UnknownPrinter
    // case depends on this.
    void Choose(const char16_t* printer) {
        printerList->setCurrentIndex(printerList->findText(QString::fromStdU16String(printer)));
        printerList->setEditText(QString::fromStdU16String(printer));
    }
    // An operation counts as ended when the dialog is no longer busy and the shared status text is
    // back at "Ready " with its trailing space. The final processEvents delivers what is still
    // queued, so labels and messages are up to date for the checks. The result is false when the
    // time limit passes first.
    bool WaitForEnd() {
        const bool ended = WaitFor(
            [&] { return !dialog->Busy() && qtl::U16View(m_sStaticSTS.load()) == u"Ready "; },
            60000);
        QCoreApplication::processEvents();
        return ended;
    }
    fs::path Folder() const { return folder_->path(); }

    static TempDir* folder_;
    static qtl::sim::testing::SimProcess* good_;
    static qtl::sim::testing::SimProcess* mute_;
    static qtl::testing::MonitorProcess* monitor_;
    static std::string startError_;

    SettingsSandbox settings;
    RecordingPresenter messages;
    ScriptedFileDialogs files;
    SpoolerPrinterCatalog printers;
    TempDir work;
    // Declared after the services it is given, so it is destroyed before them: members are
    // destroyed in reverse order of declaration.
    std::unique_ptr<CQTLLoaderDlg> dialog;
    QPushButton* connect = nullptr;
    QPushButton* download = nullptr;
    QComboBox* types = nullptr;
    QComboBox* printerList = nullptr;
    QProgressBar* progress = nullptr;
    QAction* readSetting = nullptr;
    QAction* writeSetting = nullptr;
};

TempDir* RealCarrow::folder_ = nullptr;
qtl::sim::testing::SimProcess* RealCarrow::good_ = nullptr;
qtl::sim::testing::SimProcess* RealCarrow::mute_ = nullptr;
qtl::testing::MonitorProcess* RealCarrow::monitor_ = nullptr;
std::string RealCarrow::startError_;

TEST_F(RealCarrow, PrinterListComesFromThePrinterTable) {
    QStringList entries;
    for (int i = 0; i < printerList->count(); ++i) {
        entries << printerList->itemText(i);
    }
    // The expected order is that of the AddPrinter calls in SetUpTestSuite.
    EXPECT_EQ(entries, QStringList({"Talvik QTL7300", "Talvik QTL7300 Mute",
                                    "Talvik QTL7300 Offline", "Talvik QTL7300 Locked"}));
}

TEST_F(RealCarrow, SuccessfulQueryFillsTheVersionFields) {
    Choose(kGood);
    QTest::mouseClick(connect, Qt::LeftButton);
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not reached
    // while the list is empty.
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text.toStdString();
    EXPECT_EQ(LabelText(dialog.get(), IDC_FIRMWARE_VER), "QTL7300 FW 1.23 QTLFW123.MOD");
    EXPECT_EQ(LabelText(dialog.get(), IDC_LOADER_VER), "LOADER 2.01 QTLLD201.FRM");
    EXPECT_EQ(LabelText(dialog.get(), IDC_BOOTSTRAP_VER), "BOOTSTRAP 1.02 QTLBS102.BST");
    EXPECT_EQ(LabelText(dialog.get(), IDC_MSR_VER), "MSR 1.05 QTLMS105.MSR");
    // The revision is the label's text without the file name: "QTL7300 FW 1.23" out of "QTL7300 FW
    // 1.23 QTLFW123.MOD".
    EXPECT_EQ(dialog->Modules().modRevision, "QTL7300 FW 1.23");
    EXPECT_TRUE(readSetting->isEnabled());
    EXPECT_TRUE(types->isEnabled());
}

// One way for a query to fail. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores; the message is the beginning of the expected text, since the
// result code follows it.
struct FailedQueryCase {
    const char* name;
    const char16_t* printer;
    const char* message;
    friend void PrintTo(const FailedQueryCase& c, std::ostream* out) { *out << c.name; }
};

// GoogleTest treats this as a suite of its own, so the inherited suite setup and teardown run for
// it separately and the static members are filled anew.
class FailedQuery : public RealCarrow, public ::testing::WithParamInterface<FailedQueryCase> {};

TEST_P(FailedQuery, ShowsTheMessageForItsCause) {
    // A successful query comes first so that the version fields are filled and the commands
    // enabled. Without it the checks below could pass on a dialog that had never shown anything.
    Choose(kGood);
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(readSetting->isEnabled());

    Choose(GetParam().printer);
    QTest::mouseClick(connect, Qt::LeftButton);
    // Exactly one message also proves that the first, successful query showed none.
    ASSERT_EQ(messages.shown.size(), 1u);
    // The short wording, then the library's code with its meaning.
    EXPECT_TRUE(messages.shown[0].text.startsWith(GetParam().message))
        << messages.shown[0].text.toStdString();
    EXPECT_TRUE(messages.shown[0].text.contains("\nResult 0x"));
    EXPECT_FALSE(readSetting->isEnabled());
    EXPECT_FALSE(types->isEnabled());
    for (int id : {IDC_FIRMWARE_VER, IDC_LOADER_VER, IDC_BOOTSTRAP_VER, IDC_FONT_FNT_VER,
                   IDC_FPGA_VER, IDC_MSR_VER, IDC_FONT_TBF_VER}) {
        // A cleared version field holds a single space, not an empty text.
        EXPECT_EQ(LabelText(dialog.get(), id), " ") << id;
    }
}

// The texts are compared character by character, spelling and the spaces around line breaks
// included. The function at the end names each test after its case, for example
// Causes/FailedQuery.ShowsTheMessageForItsCause/PrinterOffline.
INSTANTIATE_TEST_SUITE_P(
    Causes, FailedQuery,
    ::testing::Values(
        FailedQueryCase{"NoLoadModeAcknowledgement", kMute,
                        "Please off/on the printer, and retry again \n"},
        FailedQueryCase{"PrinterOffline", kOffline,
                        "Claim printer failed. Is your pritner driveris set to online mode? \n"},
        FailedQueryCase{"UnknownPrinter", u"Talvik Nowhere",
                        "Get Version failed \n Printer name/driver correct? \n Is printer on? \n "
                        "Interface USB/Serial? \n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The monitor cannot open the node: the code travels through Norvik and
// Carrow, and the box names the node, its group and the fix.
TEST_F(RealCarrow, ANodeNobodyMayOpenIsExplained) {
    Choose(kLocked);
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string text = messages.shown[0].text.toStdString();
    // The same code is expected in hexadecimal, in decimal and by name, here 0x5, 5 and
    // ERROR_ACCESS_DENIED.
    EXPECT_NE(text.find("Result 0x5 (5) ERROR_ACCESS_DENIED"), std::string::npos) << text;
    EXPECT_NE(text.find("Access to /proc/sys/kernel/version is denied: it belongs to the group "
                        "root (-r--r--r--)"),
              std::string::npos)
        << text;
}

// Another client of the monitor holds the claim of the printer's port: the
// query's claim times out and the box names that program, not the printer.
TEST_F(RealCarrow, AClaimHeldByAnotherClientIsNamed) {
    qtl::testing::ClaimHoldingClient other(qtl::MonitorSocketPath(), kGood);
    // The test means something only while the other client really holds the claim, so this is
    // checked before the query starts.
    ASSERT_TRUE(other.ok());
    Choose(kGood);
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string text = messages.shown[0].text.toStdString();
    EXPECT_NE(text.find("Result 0x102 (258) WAIT_TIMEOUT"), std::string::npos) << text;
    // The holding client lives in this test program, so the box has to name the test's own
    // process, in the form "name (pid 1234)".
    const std::string holder =
        qtl::portlock::ProgramName(::getpid()) + " (pid " + std::to_string(::getpid()) + ")";
    EXPECT_NE(text.find("\nThe printer is in use by " + holder +
                        ": wait until it has finished, or close it, then try again.\n"),
              std::string::npos)
        << text;
    // Advice about the printer's power would mislead here, because the printer is fine and merely
    // in use.
    EXPECT_EQ(text.find("switched on"), std::string::npos) << text;
    // The port is given back explicitly and the result checked, because the monitor and the good
    // printer go on serving the other tests of the suite.
    ASSERT_TRUE(other.Release());
}

TEST_F(RealCarrow, DownloadShowsItsStepsAndTheNewIdentifiers) {
    Choose(kGood);
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(messages.shown.empty());

    // A firmware module that names itself in its first line.
    std::string module = "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\n";
    // The first line takes 35 bytes including its line break, and resize fills the remaining 2965
    // with 0x5A, which makes a file of 3000 bytes.
    module.resize(3000, '\x5A');
    const fs::path file = work.Write("QTLFW200.MOD", module);
    // The answer has to be in place before the activation below, which is what asks for a file.
    files.Answer(QString::fromStdString(file.string()));
    types->setCurrentIndex(0);
    // QComboBox sends activated for a choice by the user and not for setCurrentIndex, so the test
    // sends the signal itself.
    emit types->activated(0);
    ASSERT_TRUE(download->isEnabled());

    QStringList shown;
    // The status is sampled on the dialog's own timer. Qt calls slots in the order they were
    // connected, so this one runs after those the dialog connected earlier. Equal neighbours are
    // stored once, so the list holds changes and not ticks.
    QObject::connect(dialog->findChild<QTimer*>("timer1"), &QTimer::timeout, dialog.get(), [&] {
        const QString text = LabelText(dialog.get(), IDC_STATUS);
        if (shown.isEmpty() || shown.back() != text) {
            shown << text;
        }
    });
    // The highest value is kept because the bar returns to 0 after the end and its final value
    // would say nothing about the progress made.
    int highest = 0;
    QObject::connect(progress, &QProgressBar::valueChanged,
                     [&](int value) { highest = std::max(highest, value); });

    QTest::mouseClick(download, Qt::LeftButton);
    // The field still shows the identifier from the query. Waiting for the blank first proves that
    // it was cleared and then filled again, not merely overwritten.
    ASSERT_TRUE(WaitFor([&] { return LabelText(dialog.get(), IDC_FIRMWARE_VER) == " "; }, 60000));
    ASSERT_TRUE(WaitFor(
        [&] { return LabelText(dialog.get(), IDC_FIRMWARE_VER) == "QTL7300 FW 2.00 QTLFW200.MOD"; },
        60000));
    ASSERT_TRUE(WaitForEnd());
    // WaitForEnd looks at the shared status text, while this list follows the label at the pace of
    // the timer, so the last entry may arrive a little later.
    ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty() && shown.back() == "Ready "; }));
    EXPECT_TRUE(messages.shown.empty());

    // What the status field showed follows the order of the steps.
    const QStringList order = {"Switch to loader mode ",
                               "Switch to loader mode",
                               "Reading binary file ... ",
                               "Downloading ...",
                               "Completing .....",
                               "Download completed",
                               "Exit loader mode",
                               "Download completed, exit loader mode,...pls wait..",
                               "Ready "};
    // The search starts at the last position found, so a step the timer missed is allowed but a
    // step back is not. After "Completing ....." at 4, "Exit loader mode" gives 6 and passes,
    // while "Reading binary file ... " at 2 is not found from there, gives -1 and fails.
    qsizetype at = 0;
    for (const QString& text : shown.mid(1)) {  // the first is the query's
        const qsizetype next = order.indexOf(text, at);
        EXPECT_GE(next, at) << "out of order: " << text.toStdString() << " in "
                            << shown.join(" | ").toStdString();
        // After a failure next is -1; taking the maximum keeps the position, so the remaining
        // texts are still checked against the right place.
        at = std::max(at, next);
    }
    // The longest of Carrow's steps (the wait for the new identifiers).
    EXPECT_TRUE(shown.contains("Completing .....")) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("Download completed, exit loader mode,...pls wait.."));
    EXPECT_EQ(highest, 100);
    // Back at 0 a little after the end.
    EXPECT_TRUE(WaitFor([&] { return progress->value() == 0; }));
}

// A reference file listing two parameters of the virtual printer (16 = 5,
// 17 = 0 there).
constexpr char kReference[] =
    "; parameters of the QTL7300\r\n"
    "[PAPER]\r\n"
    "SPEED=0010 ;print speed\r\n"
    "MODE=0011\r\n";

TEST_F(RealCarrow, WriteSettingBeforeAnyQuerySendsTheFile) {
    Choose(kGood);
    // The reference file goes into the same folder as the settings file. With no .ref file there
    // the command is refused, as SettingsWithoutReferenceFileAreRefused shows.
    work.Write("printer.ref", kReference);
    const fs::path ini = work.Write("saved.ini", "[PAPER]\r\nSPEED=3\r\nMODE=12\r\n");
    files.Answer(QString::fromStdString(ini.string()));
    // The printer's log covers the whole suite. Its length before the command is later used to cut
    // off what earlier tests sent.
    const std::string before = good_->Received();
    std::vector<int> positions;
    QObject::connect(progress, &QProgressBar::valueChanged,
                     [&](int value) { positions.push_back(value); });
    // QAction::trigger does nothing on a disabled action, so this also relies on the command being
    // enabled without a query.
    writeSetting->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text.toStdString();
    // The bar is not full from the start: the pauses after the parameters
    // are part of the write.
    ASSERT_GE(positions.size(), 2u);
    EXPECT_LT(positions.front(), 100);
    EXPECT_TRUE(std::find(positions.begin(), positions.end(), 100) != positions.end());
    const std::string sent = good_->Received().substr(before.size());
    // The reference file gives the parameter numbers in hexadecimal: SPEED=0010 is 16 and
    // MODE=0011 is 17. With the values from saved.ini, SPEED=3 becomes "16;3" and MODE=12 becomes
    // "17;12".
    EXPECT_NE(sent.find("\x1b[16;3%u"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[17;12%u"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[300/u"), std::string::npos);
}

TEST_F(RealCarrow, ReadSettingWritesTheQueriedModulesIntoTheHeader) {
    Choose(kGood);
    // The module names in the file's header come from this query, so it has to succeed before the
    // settings are read.
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(readSetting->isEnabled());
    work.Write("printer.ref", kReference);
    const fs::path out = work.path() / "printer.ini";
    files.Answer(QString::fromStdString(out.string()));
    readSetting->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text.toStdString();

    const std::string written = qtl::testing::ReadFileText(out.string());
    EXPECT_NE(written.find(";QTL7300 FW 1.23\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find(";BEST_TXT=Quintal 7300\t\r\n"), std::string::npos);
    EXPECT_NE(written.find("MODFILE= QTLFW123.MOD\r\n"), std::string::npos);
    EXPECT_NE(written.find("FRMFILE= QTLLD201.FRM\r\n"), std::string::npos);
    EXPECT_NE(written.find("MSRFILE= QTLMS105.MSR\r\n"), std::string::npos);
    // The name and the remark come from the reference file, the value 5 from parameter 16 of the
    // virtual printer.
    EXPECT_NE(written.find("SPEED= 5   ;print speed\r\n"), std::string::npos);
}

TEST_F(RealCarrow, SettingsWithoutReferenceFileAreRefused) {
    Choose(kGood);
    // The work folder is new for each test, so no reference file of another test can be lying
    // beside this one.
    files.Answer(QString::fromStdString(work.Write("saved.ini", "[PAPER]\r\n").string()));
    const std::string before = good_->Received();
    writeSetting->trigger();
    ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "No Refrence [.ref] file found");
    EXPECT_EQ(messages.shown[0].title, "Error");
    // The log is unchanged, so the refusal came before anything was sent.
    EXPECT_EQ(good_->Received(), before);
}

TEST_F(RealCarrow, FailedSettingsCommandSaysDownloadUnsuccessful) {
    // A printer that works offline cannot be claimed: the command fails.
    Choose(kOffline);
    // With the reference file present the command gets past that check, and the failure comes from
    // the claim.
    work.Write("printer.ref", kReference);
    files.Answer(QString::fromStdString(work.Write("saved.ini", "[PAPER]\r\n").string()));
    writeSetting->trigger();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(
        messages.shown[0].text.startsWith("Download unsuccessful\n\nResult 0x20000003 "
                                          "PRT_COMMUNICATION_BROKEN"))
        << messages.shown[0].text.toStdString();
    EXPECT_EQ(messages.shown[0].title, "Download Error");
}

TEST_F(RealCarrow, ExitWhileBusyIsRefused) {
    Choose(kGood);
    work.Write("printer.ref", kReference);
    files.Answer(
        QString::fromStdString(work.Write("saved.ini", "[PAPER]\r\nSPEED=5\r\n").string()));
    writeSetting->trigger();
    // No events are processed between the trigger and this check, so it sees the state the trigger
    // itself left behind.
    ASSERT_TRUE(dialog->Busy());
    QTest::mouseClick(FindControl(dialog.get(), IDOK), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    // The refusal is checked before waiting for the end, so the message belongs to the click
    // during the write. Once the write has ended, the same button closes the dialog.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("still running"));
    ASSERT_TRUE(WaitForEnd());
    QTest::mouseClick(FindControl(dialog.get(), IDOK), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}

// carrow run in `folder` with this test's printer table and port monitor;
// its standard error.
struct CarrowRun {
    // Stays at -1 when the program could not be started as a process or was ended by a signal.
    // Otherwise it is the exit code, where 126 means that the child's preparation failed and 127
    // that the program could not be executed.
    int status = -1;
    std::string err;
};

// Runs the program to its end and blocks meanwhile, so the dialog handles no events during the
// call. The child inherits the registry and runtime folder set in SetUpTestSuite, which is how it
// finds the same printers and monitor.
CarrowRun RunCarrow(const fs::path& folder, const std::vector<std::string>& args) {
    const fs::path errPath = folder / "carrow.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        // Changed after the fork, so it affects the child alone. Its state goes into the given
        // folder and stays apart from the one this test program uses.
        const std::string state = (folder / "state").string();
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        // Copies made by dup2 do not carry the close-on-exec flag. Descriptors 0, 1 and 2
        // therefore stay open in the new program, while the two originals close by themselves.
        if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 ||
            ::dup2(err, 2) < 0) {
            ::_exit(126);
        }
        std::vector<char*> argv;
        std::string program = CARROW_PROGRAM;
        argv.push_back(program.data());
        // execv takes pointers to writable characters, so the arguments are copied. The pointers
        // stay valid because neither the copies nor the program name change after this, and a null
        // pointer has to end the list.
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    CarrowRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    // Read after waitpid, when the program has written everything. O_TRUNC above empties the file
    // on each run, so text from an earlier run in the same folder cannot remain.
    std::ifstream in(errPath);
    std::ostringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

// The same files are refused with the same reason by the dialog and by
// carrow, before either touches the printer.
TEST_F(RealCarrow, BothFrontEndsRefuseTheSameFilesForTheSameReason) {
    Choose(kGood);
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(messages.shown.empty());
    // Taken after the query has ended, so that any byte added later must come from one of the
    // refused downloads.
    const std::string wire = good_->Received();

    const std::string folder = work.path().string();
    work.Write("EMPTY.MOD", "");
    work.Write("QTLLD202.FRM", "$MOD$ LOADER 2.02 QTLLD202.FRM\nloader");
    struct Case {
        const char* what;
        std::string file;
        std::string reason;
    };
    // GONE.MOD is never written, EMPTY.MOD has no bytes, and QTLLD202.FRM has content but the
    // wrong ending for the chosen type. Each reason is a part of the text expected from both front
    // ends.
    const Case cases[] = {
        {"unreadable", folder + "/GONE.MOD",
         "cannot read the file to download " + folder + "/GONE.MOD: No such file or directory."},
        {"empty", folder + "/EMPTY.MOD", "EMPTY.MOD is empty: there is nothing to send."},
        {"mistyped", folder + "/QTLLD202.FRM",
         "QTLLD202.FRM is not a .MOD file (its name must end in .MOD)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, because the check below counts exactly one message.
        messages.shown.clear();
        files.Answer(QString::fromStdString(c.file));
        types->setCurrentIndex(0);
        emit types->activated(0);
        ASSERT_TRUE(download->isEnabled());
        QTest::mouseClick(download, Qt::LeftButton);
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(messages.shown[0].text.contains(QString::fromStdString(c.reason)))
            << messages.shown[0].text.toStdString();

        const CarrowRun run = RunCarrow(work.path(), {"download", c.file, "--type", "mod",
                                                      "--printer", qtl::Utf16ToUtf8(kGood)});
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // The first letter is left out so that the check accepts the word with either a capital or
        // a small one.
        EXPECT_NE(run.err.find("othing was sent to the printer"), std::string::npos) << run.err;
    }
    // One comparison covers the three cases and both front ends, since the log only grows.
    EXPECT_EQ(good_->Received(), wire);
}

// The records of `carrow history --json`, run in `folder` with the history
// this test program uses (qt_test_main.cpp), newest first.
std::vector<nlohmann::json> CarrowHistory(const fs::path& folder) {
    // Unlike RunCarrow, this leaves the state folder as inherited and so reads the records the
    // dialog in this process writes. Standard output goes to a file, which is parsed once the
    // program has ended.
    const fs::path outPath = folder / "history.json";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (::chdir(folder.c_str()) != 0 || out < 0 || ::dup2(out, 1) < 0) {
            ::_exit(126);
        }
        std::string program = CARROW_PROGRAM;
        std::string command = "history";
        std::string json = "--json";
        char* argv[] = {program.data(), command.data(), json.data(), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    int status = 0;
    // EXPECT and not ASSERT, because GoogleTest's fatal checks can be used only in functions that
    // return void.
    EXPECT_TRUE(pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0);
    std::ifstream in(outPath);
    // With exceptions switched off, broken or empty output gives a discarded value that is not an
    // object. The test then fails on the check below instead of being torn out by an exception.
    const nlohmann::json listed = nlohmann::json::parse(in, nullptr, false);
    EXPECT_TRUE(listed.is_object());
    if (!listed.is_object() || !listed["operations"].is_array()) {
        return {};
    }
    return listed["operations"].get<std::vector<nlohmann::json>>();
}

// What the dialog does is recorded in the station's history, as carrow's
// operations are, and carrow history lists it.
TEST_F(RealCarrow, TheDialogsOperationsShowInCarrowHistory) {
    Choose(kGood);
    // The history may already hold records of other tests, so the test counts the difference and
    // expects three more.
    const std::size_t before = CarrowHistory(work.path()).size();
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    std::string module = "$MOD$ QTL7300 FW 2.00 QTLFW200.MOD\n";
    module.resize(3000, '\x5A');
    const fs::path file = work.Write("QTLFW200.MOD", module);
    files.Answer(QString::fromStdString(file.string()));
    types->setCurrentIndex(0);
    emit types->activated(0);
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    work.Write("printer.ref", kReference);
    const fs::path ini = work.path() / "printer.ini";
    files.Answer(QString::fromStdString(ini.string()));
    readSetting->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text.toStdString();

    const std::vector<nlohmann::json> records = CarrowHistory(work.path());
    ASSERT_EQ(records.size(), before + 3);
    // Newest first, so the three operations appear in reverse: the settings read at 0, the
    // download at 1 and the query at 2.
    const nlohmann::json& read = records[0];
    const nlohmann::json& downloaded = records[1];
    const nlohmann::json& query = records[2];
    EXPECT_EQ(query["operation"], "version");
    EXPECT_EQ(query["success"], true);
    EXPECT_EQ(query["identifiers_after"]["mod"], "QTL7300 FW 1.23 QTLFW123.MOD");
    EXPECT_EQ(downloaded["operation"], "download");
    EXPECT_EQ(downloaded["printer"], qtl::Utf16ToUtf8(kGood));
    EXPECT_EQ(downloaded["verdict"], "verified");
    EXPECT_EQ(downloaded["file"]["path"], file.string());
    EXPECT_EQ(downloaded["file"]["size"], 3000);
    // A SHA-256 value has 256 bits, which is 64 hexadecimal digits.
    EXPECT_EQ(downloaded["file"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(downloaded["identifiers_after"]["mod"], "QTL7300 FW 2.00 QTLFW200.MOD");
    EXPECT_FALSE(downloaded["user"].get<std::string>().empty());
    EXPECT_EQ(read["operation"], "settings read");
    EXPECT_EQ(read["file"]["path"], ini.string());
    EXPECT_EQ(read["file"]["size"], fs::file_size(ini));
}

// The bytes of a recorded session, joined for each direction. Where one write or read ends and the
// next begins is lost on purpose of comparison: two recordings that cut the same stream
// differently are still equal.
struct Exchanged {
    std::string written;
    std::string read;
    std::optional<std::string> operation;
};

Exchanged ReadRecording(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = qtl::script::Parse(text.str());
    EXPECT_TRUE(parsed.script.has_value()) << parsed.error;
    Exchanged seen;
    // A recording that cannot be parsed has already failed the test above. The empty result lets
    // the caller continue without touching a missing script.
    if (!parsed.script) {
        return seen;
    }
    for (const auto& step : parsed.script->steps) {
        if (step.kind == qtl::script::StepKind::kWrite) {
            seen.written.append(step.bytes.begin(), step.bytes.end());
        } else if (step.kind == qtl::script::StepKind::kRead) {
            seen.read.append(step.bytes.begin(), step.bytes.end());
        }
    }
    seen.operation = parsed.script->Comment(qtl::script::kOperationKey);
    return seen;
}

// "Record the next operation..." records the version query through the port
// monitor: the same bytes both ways as carrow --record of the same query.
TEST_F(RealCarrow, ARecordingThroughTheDialogHoldsTheBytesOfCarrowsRecording) {
    Choose(kGood);
    QAction* record = nullptr;
    // The action is found by its visible text, so a change of that wording makes the check below
    // fail.
    for (QAction* action : dialog->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Record the next operation...")) {
            record = action;
        }
    }
    ASSERT_NE(record, nullptr);
    // The printer acknowledges leaving its load mode after the operation's
    // last read: the next session reads it first. A query before makes both
    // recorded sessions begin alike.
    ASSERT_EQ(RunCarrow(work.path(), {"version", "--printer", qtl::Utf16ToUtf8(kGood)}).status, 0);
    const fs::path fromDialog = work.path() / "dialog.script";
    files.Answer(QString::fromStdString(fromDialog.string()));
    record->trigger();
    // Taken after the preparing query and just before the click, so that the part cut off later is
    // exactly the dialog's session.
    const std::string before = good_->Received();
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith(
        QString::fromStdString("The recording is complete: " + fromDialog.string())))
        << messages.shown[0].text.toStdString();
    // The mask drops the special bits and leaves the nine permission bits; the recording may be
    // read and written by its owner alone.
    EXPECT_EQ(fs::status(fromDialog).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Cut out before carrow runs its own query, which adds to the same log.
    const std::string wire = good_->Received().substr(before.size());

    const fs::path fromCarrow = work.path() / "carrow.script";
    const CarrowRun run = RunCarrow(work.path(), {"version", "--printer", qtl::Utf16ToUtf8(kGood),
                                                  "--record", fromCarrow.string()});
    ASSERT_EQ(run.status, 0) << run.err;

    const Exchanged dialogSide = ReadRecording(fromDialog);
    const Exchanged carrowSide = ReadRecording(fromCarrow);
    // The recording is compared first with what the printer really received and then with carrow's
    // recording, so two recordings that were wrong in the same way would not pass.
    EXPECT_EQ(dialogSide.written, wire);
    EXPECT_EQ(dialogSide.written, carrowSide.written);
    EXPECT_EQ(dialogSide.read, carrowSide.read);
    // Two empty recordings would also be equal, so the printer's answer must really be in there.
    EXPECT_NE(dialogSide.read.find("QTL7300 FW 1.23 QTLFW123.MOD"), std::string::npos);
    EXPECT_EQ(dialogSide.operation, "version");
    EXPECT_EQ(carrowSide.operation, "version");

    // Only the next operation is recorded.
    QTest::mouseClick(connect, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    // The file is read again from disk after a further query; had that query been recorded too,
    // its bytes would show here.
    EXPECT_EQ(ReadRecording(fromDialog).written, dialogSide.written);
}

}  // namespace
}  // namespace qtlloader
