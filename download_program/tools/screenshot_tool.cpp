// Renders the main dialog offscreen into PNG pictures for the documentation:
// at start, after a successful version query and during a download. The
// printer work is played by the scripted stand-in for Carrow.
//
//   qtlloader_screenshot <output folder>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "control_ids.h"
#include "fake_carrow.h"
#include "test_support.h"

namespace {

using namespace qtlloader;
using namespace qtlloader::testing;

// Adjacent literals join with nothing between them, so one record ends where the next "$MOD$"
// begins, as in "QFW7300.MOD$MOD$ 150101".
constexpr char kIdentifiers[] =
    "$MOD$ 150312 1130 QFW7300.MOD$MOD$ 150101 0210 QLD7300.FRM"
    "$MOD$ 140901 0100 QBS7300.BST$MOD$ 141105 0300 QFN7300.FNT"
    "$MOD$ 130201 0104 QFP7300.PGA$MOD$ 150220 0120 QMS7300.MSR"
    "$MOD$ 121212 0001 QTB7300.TBF";

// Draws the widget into a pixmap with grab(), and Qt takes the picture format from the ".png"
// suffix of the name. The path written goes to stdout and a failure to stderr.
bool Save(QWidget& dialog, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!dialog.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Emits the timer's signal by its name; slots connected directly have run by the time this
// returns, so a picture taken next shows their effect.
void Tick(CQTLLoaderDlg& dialog) {
    QMetaObject::invokeMethod(dialog.findChild<QTimer*>("timer1"), "timeout", Qt::DirectConnection);
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen, and the fixed waits of the dialog shortened.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("QTL_TIME_SCALE", "0.001", 1);
    // Qt chooses its platform plugin in this constructor, so QT_QPA_PLATFORM must be set before
    // it. It also removes Qt's own options from argc and argv, which is why the arguments are
    // counted only afterwards.
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    SettingsSandbox settings;
    // Stored before the dialog is opened; the name is one of the three printers given to the
    // harness.
    settings.Set(QStringLiteral("PrinterName"), QStringLiteral("Talvik QTL7300 USB"));
    DialogHarness harness({u"Office Laser", u"Talvik QTL7300 COM1", u"Talvik QTL7300 USB"});
    CQTLLoaderDlg& dialog = harness.Open();
    bool ok = Save(dialog, folder, "qtlloader-start.png");

    // A successful version query.
    fake_carrow::SetScript({.result = 0, .identifiers = kIdentifiers, .steps = {}});
    QMetaObject::invokeMethod(Control<QPushButton>(&dialog, IDC_CONNECT), "click",
                              Qt::DirectConnection);
    Tick(dialog);
    // Save stands before "&& ok", so this picture is still written when an earlier one failed.
    ok = Save(dialog, folder, "qtlloader-version.png") && ok;

    // A firmware download, held at 45 % while the picture is taken.
    static const char16_t kDownloading[] = u"Downloading ...";
    fake_carrow::SetScript({.result = 0,
                            .identifiers = kIdentifiers,
                            .steps = {{kDownloading, 45.0f, 0}},
                            .hold = true});
    harness.files.Answer(QStringLiteral("/home/service/kit/QFW7300.MOD"));
    auto* types = Control<QComboBox>(&dialog, IDC_FILE_TYPE);
    types->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user, so
    // the signal is raised by hand.
    QMetaObject::invokeMethod(types, "activated", Qt::DirectConnection, Q_ARG(int, 0));
    QMetaObject::invokeMethod(Control<QPushButton>(&dialog, IDC_DOWNLOAD), "click",
                              Qt::DirectConnection);
    WaitFor([&] { return fake_carrow::CallsStarted() == 1; });
    WaitFor(
        [&] { return Control<QWidget>(&dialog, IDC_PROGRESS)->property("value").toInt() == 45; });
    // The activity indicator at its "@".
    Tick(dialog);
    // A second tick is given only when the first did not land on the "@".
    if (LabelText(&dialog, IDC_INDICATOR) != QStringLiteral("@")) {
        Tick(dialog);
    }
    ok = Save(dialog, folder, "qtlloader-download.png") && ok;

    // The held call must be let go before the wait, or the dialog would stay busy; it is closed
    // only once it is idle.
    fake_carrow::Release();
    WaitFor([&] { return !dialog.Busy(); });
    dialog.accept();
    return ok ? 0 : 1;
}
