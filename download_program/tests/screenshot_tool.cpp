// Renders the main dialog into PNG pictures for the documentation: at start,
// after a successful version query, during a download and after it, with
// the identifiers of the virtual printer's default configuration; the
// question that WriteSetting asks; and "Find printers..." with two nodes.
// The printer work is played by the scripted stand-in for Carrow. Each
// picture of the main window is checked first: a version field or the result
// line whose text is cut without the whole text in its tooltip fails the run.
// Offscreen unless QT_QPA_PLATFORM names a platform (xcb under Xvfb).
//
//   qtlloader_screenshot <output folder>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "control_ids.h"
#include "eliding_label.h"
#include "fake_carrow.h"
#include "find_printers_dlg.h"
#include "message_presenter.h"
#include "test_support.h"

namespace {

using namespace qtlloader;
using namespace qtlloader::testing;

// The virtual printer's identifiers answer, before and after the download
// of a new firmware module.
constexpr char kIdentifiers[] =
    "$MOD$ QTL7300 FW 1.23 QTLFW123.MOD $MOD$ LOADER 2.01 QTLLD201.FRM "
    "$MOD$ FONT LATIN 1.10 QTLFN110.FNT $MOD$ FONT ASIA 1.00 QTLTB100.TBF "
    "$MOD$ BOOTSTRAP 1.02 QTLBS102.BST $MOD$ FPGA 3.10 QTLFP310.PGA $MOD$ MSR 1.05 QTLMS105.MSR";
constexpr char kIdentifiersAfter[] =
    "$MOD$ QTL7300 FW 2.10 QTLFW210.MOD $MOD$ LOADER 2.01 QTLLD201.FRM "
    "$MOD$ FONT LATIN 1.10 QTLFN110.FNT $MOD$ FONT ASIA 1.00 QTLTB100.TBF "
    "$MOD$ BOOTSTRAP 1.02 QTLBS102.BST $MOD$ FPGA 3.10 QTLFP310.PGA $MOD$ MSR 1.05 QTLMS105.MSR";

// A field's text is readable: shown whole, or cut with the whole text in its
// tooltip.
bool Readable(CQTLLoaderDlg& dialog, int id) {
    auto* label = Control<QLabel>(&dialog, id);
    const QString whole = FullTextOf(label);
    const bool fits = QFontMetrics(label->font()).horizontalAdvance(label->text()) <=
                      label->contentsRect().width();
    if (label->text() == whole && fits) {
        return true;
    }
    if (label->toolTip() == whole) {
        return true;
    }
    std::fprintf(stderr, "field %d cuts \"%s\" to \"%s\" and no tooltip holds it\n", id,
                 qPrintable(whole), qPrintable(label->text()));
    return false;
}

bool Save(CQTLLoaderDlg& dialog, const QDir& folder, const char* name) {
    bool readable = true;
    for (int id : {IDC_FIRMWARE_VER, IDC_LOADER_VER, IDC_BOOTSTRAP_VER, IDC_FONT_FNT_VER,
                   IDC_FPGA_VER, IDC_MSR_VER, IDC_FONT_TBF_VER, IDC_USB_VER, IDC_RESULT}) {
        readable = Readable(dialog, id) && readable;
    }
    if (!readable) {
        std::fprintf(stderr, "%s: a field cannot be read\n", name);
        return false;
    }
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!dialog.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool SaveWidget(QWidget& widget, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

std::vector<qtl::devices::PortFacts> FindPrintersPorts() {
    qtl::devices::PortFacts printer;
    printer.node.path = "/dev/usb/lp0";
    printer.node.stablePath = "/dev/qtl/Q7300-004711";
    printer.node.kind = qtl::devices::NodeKind::UsbPrinter;
    printer.node.vendorId = "2f1c";
    printer.node.productId = "7300";
    printer.node.product = "QTL7300";
    printer.node.serial = "Q7300-004711";
    printer.node.deviceId = "MFG:Talvik;MDL:QTL7300;CMD:QTL;";
    printer.family = true;
    printer.ownership = {true, 0, 7, S_IFCHR | 0660, "lp"};
    printer.access = {false, "lp", false};

    qtl::devices::PortFacts adapter;
    adapter.node.path = "/dev/ttyUSB0";
    adapter.node.stablePath = "/dev/serial/by-id/usb-FTDI_FT232R_A10-if00-port0";
    adapter.node.kind = qtl::devices::NodeKind::UsbSerial;
    adapter.node.vendorId = "0403";
    adapter.node.productId = "6001";
    adapter.ownership = {true, 0, 20, S_IFCHR | 0660, "dialout"};
    adapter.access = {true, "", false};
    adapter.printers = {"Talvik QTL7300 COM1"};
    return {printer, adapter};
}

void Tick(CQTLLoaderDlg& dialog) {
    QMetaObject::invokeMethod(dialog.findChild<QTimer*>("timer1"), "timeout", Qt::DirectConnection);
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless a platform is named, and the fixed waits of the
    // dialog shortened.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    setenv("QTL_TIME_SCALE", "0.001", 1);
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // The files the technician picks: a firmware file with its
    // identification record, a settings file and its reference file.
    const TempDir kit;
    const std::string firmware =
        kit.Write("QTLFW210.MOD",
                  "$MOD$ QTL7300 FW 2.10 QTLFW210.MOD\r\n" + std::string(4096, '\x5a'))
            .string();
    kit.Write("QTL7300.ref", "[PRINT]\r\nDENSITY=0016\r\n");
    const std::string ini = kit.Write("line-3.ini", "[PRINT]\r\nDENSITY=3\r\n").string();

    SettingsSandbox settings;
    settings.Set(QStringLiteral("PrinterName"), QStringLiteral("Talvik QTL7300 USB"));
    DialogHarness harness({u"Office Laser", u"Talvik QTL7300 COM1", u"Talvik QTL7300 USB"});
    CQTLLoaderDlg& dialog = harness.Open();
    bool ok = Save(dialog, folder, "qtlloader-start.png");

    // A successful version query.
    fake_carrow::SetScript({.result = 0, .identifiers = kIdentifiers, .steps = {}});
    QMetaObject::invokeMethod(Control<QPushButton>(&dialog, IDC_CONNECT), "click",
                              Qt::DirectConnection);
    Tick(dialog);
    ok = Save(dialog, folder, "qtlloader-version.png") && ok;

    // A firmware download, held at 45 % while the picture is taken.
    static const char16_t kDownloading[] = u"Downloading ...";
    fake_carrow::SetScript({.result = 0,
                            .identifiers = kIdentifiersAfter,
                            .steps = {{kDownloading, 45.0f, 0}},
                            .hold = true});
    harness.files.Answer(QString::fromStdString(firmware));
    auto* types = Control<QComboBox>(&dialog, IDC_FILE_TYPE);
    types->setCurrentIndex(0);
    QMetaObject::invokeMethod(types, "activated", Qt::DirectConnection, Q_ARG(int, 0));
    QMetaObject::invokeMethod(Control<QPushButton>(&dialog, IDC_DOWNLOAD), "click",
                              Qt::DirectConnection);
    WaitFor([&] { return fake_carrow::CallsStarted() == 1; });
    WaitFor(
        [&] { return Control<QWidget>(&dialog, IDC_PROGRESS)->property("value").toInt() == 45; });
    // The activity indicator at its "@".
    Tick(dialog);
    if (LabelText(&dialog, IDC_INDICATOR) != QStringLiteral("@")) {
        Tick(dialog);
    }
    ok = Save(dialog, folder, "qtlloader-download.png") && ok;

    // After the download: the new identifiers and the result line.
    fake_carrow::Release();
    WaitFor([&] { return !dialog.Busy() && !LabelText(&dialog, IDC_RESULT).isEmpty(); });
    WaitFor(
        [&] { return Control<QWidget>(&dialog, IDC_PROGRESS)->property("value").toInt() == 0; });
    Tick(dialog);
    ok = Save(dialog, folder, "qtlloader-downloaded.png") && ok;

    // WriteSetting asks before anything is sent: the real question box,
    // taken once it is on screen and answered No.
    harness.files.Answer(QString::fromStdString(ini));
    bool asked = false;
    harness.messages.askHook = [&](QWidget* owner, const QString& text, const QString& title) {
        asked = true;
        QTimer::singleShot(300, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                ok = SaveWidget(*box, folder, "qtlloader-write-question.png") && ok;
                QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
            }
        });
        ScreenMessagePresenter screen;
        return screen.Ask(owner, text, title);
    };
    const auto callsBefore = fake_carrow::CallsStarted();
    FindCommand(&dialog, ID_WRITE_SETTING)->trigger();
    if (!asked || fake_carrow::CallsStarted() != callsBefore) {
        std::fprintf(stderr, "WriteSetting did not ask, or sent the settings\n");
        ok = false;
    }

    dialog.accept();

    // "Find printers...": a QTL printer on its USB printer node, which this
    // user may not open yet, and a USB-serial adapter in the table already.
    setenv("QTL_REGISTRY", kit.Write("registry.reg", "").c_str(), 1);
    FindPrintersDlg find(FindPrintersPorts, nullptr,
                         [](const QString&, const QString&) { return false; });
    find.show();
    find.resize(760, 360);
    QCoreApplication::processEvents();
    ok = SaveWidget(find, folder, "qtlloader-find-printers.png") && ok;
    return ok ? 0 : 1;
}
