/*
 * Implements the main dialog, which queries a printer's identifiers, sends download files and
 * reads or writes settings. The version query runs on a worker thread under a nested event loop,
 * with input dropped by QueryGuard; the other operations go through StartOperation to m_runner.
 * The runner's threads call the observer methods at the end, which queue their work to the
 * dialog's thread, where the widgets are touched. m_sStaticSTS carries the status text between
 * threads, and m_operationSerial tells a late ending from the current operation.
 * HoldOperationControls must bracket an operation, and m_runner.Finish must precede a query or
 * closing.
 */
#include "qtl_loader_dlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "about_dlg.h"
#include "app_icon.h"
#include "control_ids.h"
#include "dialog_messages.h"
#include "dialog_template.h"
#include "download_trust.h"
#include "download_verdict.h"
#include "drop_down_list.h"
#include "eliding_label.h"
#include "find_printers_dlg.h"
#include "history_dlg.h"
#include "linked_carrow.h"
#include "node_queue_hold.h"
#include "printer_list.h"
#include "program_texts.h"
#include "prt_api.h"
#include "qtl/kernel.h"
#include "qtl/text.h"
#include "qtl/time_scale.h"
#include "qtl/version.h"
#include "qtl/visible_text.h"
#include "result_report.h"
#include "settings_store.h"
#include "store_history.h"
#include "stretching_area.h"
#include "template_builder.h"

namespace qtlloader {

namespace {

// Pairs of label and pattern divided by bars, with two bars at the end.
constexpr char kSettingsFilter[] = "Settings files (*.ini)|*.ini|All Files (*.*)|*.*||";

QString ToQString(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

QString ToQString(const char16_t* text) {
    return QString::fromStdU16String(std::u16string(qtl::U16View(text)));
}

// The message after a failed version query.
const char* VersionFailureMessage(DWORD result) {
    switch (result) {
        case LDR_LOAD_MODE_FAILED:
            return kMsgLoadModeFailed;
        case PRT_COMMUNICATION_BROKEN:
            return kMsgClaimFailed;
        default:
            return kMsgVersionFailed;
    }
}

// A file's title: its name without folder and extension.
QString FileTitle(const QString& path) {
    // Cuts at the last dot alone: "unit.2.bin" becomes "unit.2".
    return QFileInfo(path).completeBaseName();
}

// The folder of Carrow.log: the library writes it into the current folder.
std::string LogFolder() {
    std::error_code error;
    // The error_code form does not throw when the current folder has been removed; the caller then
    // gets an empty string.
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

// A row without a module type is the USB row. For the others the type must be one that
// FindModuleType knows, since its result is used unchecked. The label is passed with its length,
// so it need not end in a zero.
QString VersionLabel(const VersionRow& row) {
    if (!row.type) {
        return QStringLiteral("USB");
    }
    const std::string_view label = carrow::FindModuleType(*row.type)->versionLabel;
    return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
}

std::u16string& VersionText(VersionFields& fields, const VersionRow& row) {
    // Returns a reference into the given fields, valid as long as they are; RefreshFields keeps
    // its address for the length of one call.
    return row.type ? VersionFieldOf(fields, *carrow::ModuleSlotOf(*row.type)) : fields.usb;
}

bool IsVersionField(int id) {
    return std::any_of(VersionRows().begin(), VersionRows().end(),
                       [id](const VersionRow& row) { return row.id == id; });
}

// The lower bound of 1 matters because a QTimer with interval 0 fires on each pass of the event
// loop. The upper bound, 24 hours or 86,400,000 ms, fits an int, so the cast cannot overflow.
int ScaledMilliseconds(DWORD ms) {
    using namespace std::chrono;
    const auto scaled = duration_cast<milliseconds>(qtl::ScaledDuration(ms)).count();
    return static_cast<int>(std::clamp<long long>(scaled, 1, 24LL * 3600 * 1000));
}

// The events that QueryGuard drops. Painting, timer and queued-call events are not listed and must
// stay so, or the window would freeze during a query. Close is missing because the guard answers
// it separately.
bool IsInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
            return true;
        default:
            return false;
    }
}

}  // namespace

// While the version query blocks the dialog's thread, the status timer is
// stopped and the dialog drops every input: a click or key given meanwhile
// has no effect, neither now nor after the query. A close request (the close
// box, Escape, "Exit") is refused with the word that the query cannot be
// cancelled.
class CQTLLoaderDlg::QueryGuard : public QObject {
  public:
    explicit QueryGuard(CQTLLoaderDlg& dialog) : dialog_(dialog) {
        dialog_.m_statusTimer->stop();
        // Installed on the application, so the filter sees events for child widgets as well,
        // before the widgets themselves do.
        qApp->installEventFilter(this);
    }
    ~QueryGuard() override {
        // Input that reached the window system while the query ended is
        // dropped too, before the controls come back.
        QCoreApplication::processEvents();
        // Has to follow the processEvents call above; the other way round, the late input would
        // reach the controls.
        qApp->removeEventFilter(this);
        dialog_.m_statusTimer->start();
    }

  protected:
    // Returning true drops the event, false lets it through. The order of the tests matters: first
    // what is not a widget, then what lies outside this dialog, then closing, then input.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        // isAncestorOf is false for a widget in another window, even one owned by this dialog. A
        // message box opened during the query therefore still gets its clicks and keys.
        if (widget != &dialog_ && !dialog_.isAncestorOf(widget)) {
            return false;
        }
        if (event->type() == QEvent::Close && widget == &dialog_) {
            // Both steps are needed: ignore() tells Qt that the window stays open, and returning
            // true keeps the event from the dialog's own handler.
            event->ignore();
            SayItCannotBeCancelled();
            return true;
        }
        if (IsCloseGesture(widget, event)) {
            SayItCannotBeCancelled();
        }
        return IsInputEvent(event->type());
    }

  private:
    // Escape, or a click on "Exit".
    bool IsCloseGesture(QWidget* widget, QEvent* event) const {
        if (event->type() == QEvent::KeyPress) {
            return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        }
        // Tested on the release, since that is what completes a click; the press is dropped
        // without a message.
        return event->type() == QEvent::MouseButtonRelease && widget == dialog_.m_exit;
    }
    void SayItCannotBeCancelled() {
        // Warn may run an event loop of its own, during which another close request can arrive
        // here. The flag keeps it from opening a second box on top of the first.
        if (telling_) {
            return;
        }
        telling_ = true;
        dialog_.m_services.messages.Warn(&dialog_, QString::fromLatin1(kMsgQueryRunning));
        telling_ = false;
    }

    CQTLLoaderDlg& dialog_;
    bool telling_ = false;
};

// The order counts. BuildWindow creates the controls that the later steps use, and the saved
// printer name is read before FillPrinterList, which selects by it. The geometry comes last, when
// the contents are known.
CQTLLoaderDlg::CQTLLoaderDlg(const DialogServices& services, QWidget* parent)
    : QDialog(parent), m_services(services) {
    BuildWindow();
    RefreshFields();

    m_readSetting->setEnabled(false);
    setWindowIcon(AppIcon());
    m_runner.SetBusy(false);

    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    m_sStaticSTS.store(kStatusReady);
    ShowStatus(kStatusReady);

    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("timer1"));
    m_statusTimer->setProperty(kTimerIdProperty, kStatusTimerId);
    m_statusTimer->setInterval(ScaledMilliseconds(kStatusPeriod));
    connect(m_statusTimer, &QTimer::timeout, this, &CQTLLoaderDlg::OnStatusTimer);
    m_statusTimer->start();

    m_sBasePath = ReadBasePath();
    m_sPrinterName = ReadPrinterName();

    FillFileTypeList();
    m_eFileType = DL_MOD;
    FillPrinterList();
    // Comes after FillPrinterList, whose table warning replaces the result line; this call appends
    // to it, so both texts remain.
    ResumeLeftQueueHolds();

    // The first step is the printer: Enter there starts the version query.
    UpdateDefaultButton();
    m_printerList->setFocus();

    // The size and place the user left the window in, else wide enough for
    // a long identifier.
    const QByteArray geometry = ReadWindowGeometry();
    // restoreGeometry returns false for data it cannot use, which leads to the default size just
    // as missing data does.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        resize(DefaultWidth(), sizeHint().height());
    }
}

int CQTLLoaderDlg::DefaultWidth() const {
    // The version fields widen with the window: it is as much wider than the
    // template as a 40-character identifier needs beyond their place.
    const QWidget* field = m_controls.at(IDC_FIRMWARE_VER);
    const QFontMetrics metrics(field->font());
    const QString typical = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.. ");
    // The sample text has 39 characters. If it measures 312 pixels and kIdentifierCharacters is
    // 40, this gives 312 * 40 / 39 = 320, plus the width of one M as margin. Multiplying before
    // dividing keeps the integer arithmetic from losing pixels.
    const int needed = metrics.horizontalAdvance(typical) * kIdentifierCharacters /
                           static_cast<int>(typical.size()) +
                       metrics.horizontalAdvance(QLatin1Char('M'));
    // Never negative: a field that is already wide enough leaves the template's width as it is. A
    // need of 331 pixels in a field of 200 adds 131.
    const int extra = std::max(0, needed - field->contentsRect().width());
    return m_client->minimumWidth() + extra;
}

CQTLLoaderDlg::~CQTLLoaderDlg() {
    // The threads post to this dialog: they end before it goes.
    m_runner.Finish();
}

void CQTLLoaderDlg::BuildWindow() {
    const DialogTemplate& dialog = MainDialogTemplate();
    setWindowTitle(QString::fromLatin1(dialog.caption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* menu = new QMenuBar(this);
    BuildMenu(menu);

    // The client area carries the template's font; menus and message boxes
    // keep the system's.
    // The window may grow wider: the version fields, the result line and
    // the printer list take the room.
    const QFont font = TemplateFont(dialog.fontFamily, dialog.fontPoints);
    const DialogBaseUnits units = BaseUnitsOf(font);
    m_client = new StretchingArea(this, TemplateSize(dialog, units));
    m_client->setFont(font);
    // Collected first and placed later, so that PlaceControls runs once the client area has its
    // template size and the static labels are fitted.
    std::vector<std::pair<const ControlTemplate*, QWidget*>> created;
    m_controls = BuildControls(m_client, dialog, units,
                               [&](const ControlTemplate& control, QWidget* widget) {
                                   created.emplace_back(&control, widget);
                               });
    m_client->resize(TemplateSize(dialog, units));
    FitStaticLabels(m_client);
    for (const auto& [control, widget] : created) {
        PlaceControls(*control, widget);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menu);
    layout->addWidget(m_client, 0, Qt::AlignTop);
    layout->setSizeConstraint(QLayout::SetDefaultConstraint);

    // These casts are unchecked: the template has to build each id as the class named here, so a
    // changed control kind needs a changed cast. A missing id makes at() throw std::out_of_range.
    m_fileTypeList = static_cast<DropDownList*>(m_controls.at(IDC_FILE_TYPE));
    m_printerList = static_cast<DropDownList*>(m_controls.at(IDC_PRINTER));
    m_download = static_cast<QPushButton*>(m_controls.at(IDC_DOWNLOAD));
    m_connect = static_cast<QPushButton*>(m_controls.at(IDC_CONNECT));
    m_progress = static_cast<QProgressBar*>(m_controls.at(IDC_PROGRESS));
    m_status = static_cast<QLabel*>(m_controls.at(IDC_STATUS));
    m_indicator = static_cast<QLabel*>(m_controls.at(IDC_INDICATOR));
    m_result = static_cast<ElidingLabel*>(m_controls.at(IDC_RESULT));
    m_signature = static_cast<ElidingLabel*>(m_controls.at(IDC_SIGNATURE));
    m_exit = static_cast<QPushButton*>(m_controls.at(IDOK));

    m_indicator->setToolTip(QString::fromLatin1(kIndicatorHelp));
    // Stays disabled until a version query succeeds; QueryVersion enables it.
    m_fileTypeList->setEnabled(false);
    m_fileTypeList->lineEdit()->setPlaceholderText(QString::fromLatin1(kFileTypePrompt));
    m_download->setEnabled(false);

    // Every identifier can be copied at once from the version fields.
    m_copy = new QAction(QString::fromLatin1(kCopyIdentifiers), this);
    connect(m_copy, &QAction::triggered, this, &CQTLLoaderDlg::OnCopyIdentifiers);
    for (const VersionRow& row : VersionRows()) {
        QWidget* field = m_controls.at(row.id);
        if (auto* label = dynamic_cast<ElidingLabel*>(field)) {
            label->ElideFileNamePart();
        }
        field->setContextMenuPolicy(Qt::ActionsContextMenu);
        field->addAction(m_copy);
    }
    for (QGroupBox* box : m_client->findChildren<QGroupBox*>()) {
        // Found by its title, so renaming the group in the template would take the copy command
        // away from it.
        if (box->title() == QLatin1String("Version info")) {
            box->setContextMenuPolicy(Qt::ActionsContextMenu);
            box->addAction(m_copy);
        }
    }

    // accept() ends in done(), as Escape and the close box do, so the check for a running
    // operation there covers "Exit" too.
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_connect, &QPushButton::clicked, this, &CQTLLoaderDlg::OnConnect);
    connect(m_download, &QPushButton::clicked, this, &CQTLLoaderDlg::OnDownload);
    // activated is sent for the user's choices, not for setCurrentIndex. Filling a list from code
    // therefore neither opens a file dialog nor writes the printer name.
    connect(m_fileTypeList, &QComboBox::activated, this, &CQTLLoaderDlg::OnFileTypeChosen);
    connect(m_printerList, &QComboBox::activated, this, &CQTLLoaderDlg::OnPrinterChosen);
}

// Decides how a control follows a wider window. The kind and the version fields are looked at
// first, and the switch on the id has the last word. A control left Fixed is not handed to Follow.
void CQTLLoaderDlg::PlaceControls(const ControlTemplate& control, QWidget* widget) {
    Stretch stretch = Stretch::Fixed;
    if (control.kind == ControlKind::FlatGroupBox || IsVersionField(control.id)) {
        stretch = Stretch::Widen;  // the "Version info" group and its fields
    }
    switch (control.id) {
        case IDC_RESULT:
        case IDC_PRINTER:
        case IDC_DOWNLOAD:
            stretch = Stretch::Widen;
            break;
        case IDOK:
        case IDC_CONNECT:
            stretch = Stretch::Move;
            break;
        default:
            break;
    }
    if (stretch != Stretch::Fixed) {
        m_client->Follow(widget, stretch);
    }
}

// Must run before the constructor disables m_readSetting, since the actions are created here.
void CQTLLoaderDlg::BuildMenu(QMenuBar* menu) {
    menu->setProperty(kControlIdProperty, IDR_MAIN_MENU);
    QPalette palette = menu->palette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::Button, QColor(240, 240, 240));
    menu->setPalette(palette);
    menu->setAutoFillBackground(true);

    QMenu* printer = menu->addMenu(QStringLiteral(" &Printer"));
    m_readSetting = printer->addAction(QStringLiteral("&ReadSetting"));
    m_readSetting->setProperty(kCommandIdProperty, ID_READ_SETTING);
    m_writeSetting = printer->addAction(QStringLiteral("&WriteSetting"));
    m_writeSetting->setProperty(kCommandIdProperty, ID_WRITE_SETTING);
    connect(m_readSetting, &QAction::triggered, this, &CQTLLoaderDlg::OnReadSetting);
    connect(m_writeSetting, &QAction::triggered, this, &CQTLLoaderDlg::OnWriteSetting);
    // The machine's serial lines and USB printer nodes (a dialog of its own);
    // the printer it adds becomes the chosen one.
    QAction* find = printer->addAction(QStringLiteral("Find printers..."));
    connect(find, &QAction::triggered, this, [this] {
        const std::u16string added =
            RunFindPrinters(this, [this](const QString& title, const QString& text) {
                return m_services.messages.Ask(this, text, title);
            });
        // An empty name means that no printer was added, and the list stays as it is.
        if (!added.empty()) {
            // Set before the refill, because FillPrinterList selects its row by m_sPrinterName.
            // The list is cleared first since filling only appends.
            m_sPrinterName = added;
            WritePrinterName(added);
            m_printerList->clear();
            FillPrinterList();
        }
    });

    // The next operation's session with the printer, recorded by the port
    // monitor into a file the user chooses.
    QAction* record = printer->addAction(QStringLiteral("Record the next operation..."));
    connect(record, &QAction::triggered, this, &CQTLLoaderDlg::OnRecordNextOperation);
    // The station's operations, read only (a window of its own).
    printer->addSeparator();
    QAction* history = printer->addAction(QStringLiteral("&History..."));
    connect(history, &QAction::triggered, this, [this] {
        CHistoryDlg window(this);
        window.exec();
    });

    // Window managers here offer no system menu to extend: the About entry
    // has a Help menu of its own.
    QMenu* help = menu->addMenu(QStringLiteral("&Help"));
    m_about = help->addAction(QStringLiteral("&About QTLLoader..."));
    m_about->setProperty(kCommandIdProperty, IDM_ABOUTBOX);
    connect(m_about, &QAction::triggered, this, &CQTLLoaderDlg::OnAbout);
}

// OnFileTypeChosen looks a choice up by its row number, so the rows must keep the order of the
// table, with no extra row among them.
void CQTLLoaderDlg::FillFileTypeList() {
    for (const FileTypeEntry& entry : FileTypeEntries()) {
        m_fileTypeList->addItem(QString::fromLatin1(entry.text));
    }
    // No blank row: until a type is chosen the list shows its prompt.
    m_fileTypeList->setCurrentIndex(-1);
}

// Appends to the list, so a caller refilling it clears it first. The selected row comes from
// BuildPrinterList and the remembered name.
void CQTLLoaderDlg::FillPrinterList() {
    PrinterCatalog& catalog = m_services.printers;
    const PrinterListContent list =
        BuildPrinterList(catalog.PrinterNames(), catalog.HasDefaultPrinter(), m_sPrinterName);
    for (const std::u16string& name : list.entries) {
        m_printerList->addItem(ToQString(name));
    }
    m_printerList->setCurrentIndex(list.selected);
    // A typo in the hand-edited table hides a printer: say so where the
    // list is, and on standard error for the log of a session.
    const std::string warning = catalog.TableWarning();
    if (!warning.empty()) {
        const QString text =
            ToQString(qtl::VisibleText(qtl::Utf8ToUtf16("Warning: " + warning + ".")));
        m_printerList->setToolTip(text);
        if (m_result != nullptr) {
            m_result->SetFullText(text);
        }
        std::fprintf(stderr, "QTLLoader: warning: %s.\n", qtl::VisibleText(warning).c_str());
    }
}

// Receives the event sent by PostRefreshFields. It is handled on the dialog's thread, where the
// labels may be changed.
bool CQTLLoaderDlg::event(QEvent* event) {
    if (event->type() == WM_REFRESH_FIELDS) {
        RefreshFields();
        return true;
    }
    return QDialog::event(event);
}

// The common end of "Exit", Escape and the close box. A busy runner refuses the closing; otherwise
// Finish cuts the closing waits short and joins the threads while the dialog still exists.
void CQTLLoaderDlg::done(int result) {
    if (m_runner.Busy()) {
        m_services.messages.Warn(this, QString::fromLatin1(kMsgStillRunning));
        return;
    }
    m_runner.Finish();
    WriteWindowGeometry(saveGeometry());
    QDialog::done(result);
}

void CQTLLoaderDlg::ResumeLeftQueueHolds() {
    // A queue that a killed or crashed run left paused prints nothing until
    // it is resumed: before any operation, and said on the result line.
    const std::string resumed = qtlops::LeftQueueHoldsText(qtlops::FinishLeftQueueHolds());
    if (!resumed.empty()) {
        // Appended after two spaces, so a printer table warning already on the line is kept.
        const QString before = m_result->FullText();
        m_result->SetFullText((before.isEmpty() ? before : before + QStringLiteral("  ")) +
                              QString::fromStdString(resumed));
    }
}

// Copies the stored texts into the labels, so a change to m_version or m_sFileDisplay is not
// visible until this runs. The texts pass through VisibleText because they can hold characters
// that came from a printer or a path.
void CQTLLoaderDlg::RefreshFields() {
    std::vector<std::pair<int, const std::u16string*>> bound = {
        {IDC_FILE_DISPLAY, &m_sFileDisplay}};
    for (const VersionRow& row : VersionRows()) {
        bound.emplace_back(row.id, &VersionText(m_version, row));
    }
    for (const auto& [id, text] : bound) {
        SetLabelText(static_cast<QLabel*>(m_controls.at(id)), ToQString(qtl::VisibleText(*text)));
    }
    // Bound to a text that nothing ever sets.
    static_cast<QLabel*>(m_controls.at(IDC_PERCENT))->clear();
}

// The note on held queues is fetched anew with each call, so it can change while the status text
// stays the same.
void CQTLLoaderDlg::ShowStatus(const char16_t* text) {
    m_status->setText(ToQString(text) + QString::fromStdU16String(qtlops::HeldQueueNote()));
}

// Shows the step's figures in the bar and its description as tool tip. An event without figures
// hides the bar's text; OperationEnded passes a default event to leave the last operation's step
// behind.
void CQTLLoaderDlg::RenderStep(const qtlops::ProgressEvent& event) {
    const qtlops::StepWording wording = qtlops::DescribeStep(event);
    m_progress->setFormat(QString::fromStdString(wording.figures));
    m_progress->setTextVisible(!wording.figures.empty());
    const QString tip = QString::fromStdString(wording.step);
    m_status->setToolTip(tip);
    m_progress->setToolTip(tip);
}

// Polls m_sStaticSTS, so a text stored by another thread appears at the next tick without a call
// into the dialog. Just the pointer is shared, so the text behind it has to outlive its display.
void CQTLLoaderDlg::OnStatusTimer() {
    m_indicatorToggle = !m_indicatorToggle;
    m_indicator->setText(QString::fromLatin1(m_indicatorToggle ? kIndicatorIdle : kIndicatorTick));
    ShowStatus(m_sStaticSTS.load());
}

// Clears the old identifiers before the query, so a failed one does not leave them on screen.
// SetBusy(false) stands here because QueryVersion sets the flag and returns from several places.
void CQTLLoaderDlg::OnConnect() {
    if (m_runner.Busy()) {
        return;
    }
    // The closing waits of an earlier operation would otherwise overwrite
    // this query's results.
    m_runner.Finish();
    qtlloader::ClearVersionFields(m_version);
    RefreshFields();
    QueryVersion();
    m_runner.SetBusy(false);
    RefreshFields();
}

// Runs the query to its end before returning, keeping the window painted through
// RunWhileOnlyPainting. There are three ways out: refused before the library call, failed with a
// result code, or succeeded. Each gives the controls back and fills the result line, and the first
// two also warn.
void CQTLLoaderDlg::QueryVersion() {
    m_pVersionBuf.fill('\0');
    m_runner.SetBusy(true);
    // Makes a late ending harmless: if operation 4 has its OperationEnded still queued when this
    // query becomes 5, that call finds the numbers unequal and leaves the controls alone.
    ++m_operationSerial;
    m_result->SetFullText(QString());
    m_sActivePrinter = m_printerList->currentText().toStdU16String();
    m_identifiersPrinter = m_sActivePrinter;
    m_indicator->setText(QString::fromLatin1(kIndicatorQuery));
    m_sStaticSTS.store(kStatusOpeningPort);
    // Shown directly as well as stored, because the status timer is stopped during the query.
    ShowStatus(kStatusOpeningPort);
    HoldOperationControls(true);

    OperationOutcome outcome;
    outcome.kind = OperationKind::VersionQuery;
    outcome.logFolder = LogFolder();
    // Held until the printer has left its load mode.
    qtlops::OperationOutcome done;
    {
        // Built first in this block and so destroyed last: the queue hold is released while input
        // is still being dropped and the timer is still stopped.
        QueryGuard guard(*this);
        qtlops::NodeQueueHold hold(DeviceNodeOf(m_sActivePrinter),
                                   [] { m_sStaticSTS.store(qtlops::kStatusWaitingForPrintJob); });
        LinkedCarrow exports;
        qtlops::OperationRequest query;
        query.kind = qtlops::OperationKind::VersionQuery;
        query.printer = m_sActivePrinter;
        query.usbPort = m_services.printers.OnUsbPort(m_sActivePrinter);
        // The query succeeded: the file types may be chosen while the
        // printer leaves its load mode.
        query.beforeSettle = [this](const qtlops::OperationOutcome& ended) {
            // A failed query offers no file types; its text is chosen after the block.
            if (ended.result != 0) {
                return;
            }
            m_sStaticSTS.store(SettleStatus(false));
            // Queued because the query runs on a worker thread, while the widgets belong to the
            // dialog's thread. The event loop in RunWhileOnlyPainting carries the call out during
            // the query.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    ShowStatus(kStatusVersionOk);
                    m_fileTypeList->setEnabled(true);
                },
                Qt::QueuedConnection);
        };
        qtlops::StoreHistory history(outcome.logFolder + "/" + qtlops::kCarrowLogName);
        qtlops::OperationServices services{.exports = exports, .queues = hold, .history = &history};
        // Started before the query and ended after it, so the session with the printer lies within
        // the recording.
        BeginRecording(m_sActivePrinter, "version");
        RunWhileOnlyPainting([&] { done = qtlops::RunPrinterOperation(query, services); });
        EndRecording();
        outcome.seconds = done.operationMs * qtl::TimeScale() / 1000.0;
        m_pVersionBuf.fill('\0');
        std::copy(done.identifiersAfter.begin(), done.identifiersAfter.end(),
                  m_pVersionBuf.begin());
        if (done.called && done.result == 0) {
            m_sStaticSTS.store(kStatusReadyAgain);
            m_readSettingAllowed = true;
            SplitVersionInfo(std::string_view(m_pVersionBuf.data(), m_pVersionBuf.size()),
                             m_version, m_modules);
        }
    }
    const bool held = done.called;
    const DWORD result = done.result;
    // Refused before the library call: there is no result code to explain, just the refusal text.
    if (!held) {
        m_sStaticSTS.store(kStatusReadyAgain);
        HoldOperationControls(false);
        outcome.refusal = done.refusal;
        ShowResultLine(outcome);
        m_services.messages.Warn(this, QString::fromStdString(done.refusal));
        return;
    }
    outcome.result = result;
    outcome.succeeded = result == 0;
    if (result == 0) {
        // The buffer is filled with zeros before the copy, so the text ends at the first zero;
        // strnlen also stops at the end of a full buffer.
        const std::string_view text(m_pVersionBuf.data(),
                                    strnlen(m_pVersionBuf.data(), m_pVersionBuf.size()));
        const std::size_t count = carrow_verdict::CountIdentifiers(text);
        m_identifiersBefore = std::string(text);
        // One identifier gives "1 identifier read", three give "3 identifiers read", and none
        // gives "0 identifiers read".
        outcome.summary =
            count == 1 ? "1 identifier read" : std::to_string(count) + " identifiers read";
    }
    if (result != 0) {
        m_sStaticSTS.store(kStatusVersionFailed);
        // Cleared before HoldOperationControls(false), which reads this flag to decide whether
        // "ReadSetting" comes back.
        m_readSettingAllowed = false;
        m_identifiersBefore.reset();
        m_fileTypeList->setEnabled(false);
        HoldOperationControls(false);
        ShowResultLine(outcome);
        const std::string report = ResultReport(result, DeviceNodeOf(m_sActivePrinter),
                                                outcome.logFolder, m_sActivePrinter);
        m_services.messages.Warn(this, QString::fromLatin1(VersionFailureMessage(result)) +
                                           QStringLiteral("\n") + QString::fromStdString(report));
        return;
    }
    HoldOperationControls(false);
    ShowResultLine(outcome);
}

// Runs the work on a second thread while this one handles events, and returns when the work is
// done. The work is used by reference, which is sound because the thread is joined before
// returning. It must not touch widgets directly.
void CQTLLoaderDlg::RunWhileOnlyPainting(const std::function<void()>& work) {
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // Queued rather than called directly: should the work end before exec() has begun, the
        // request waits in the event queue, whereas a direct quit() would have no effect and the
        // loop would never end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Input is delivered (and dropped by the query's guard) rather than held
    // back: held back, it would reach the controls once they are enabled
    // again.
    loop.exec();
    worker.join();
}

// Without a chosen file there is nothing to send, so an empty path returns silently.
void CQTLLoaderDlg::OnDownload() {
    if (m_runner.Busy() || m_downloadPath.empty()) {
        return;
    }
    // The file and type of the last file-type choice, whatever a settings
    // command chose since.
    StartOperation(m_downloadType, m_downloadPath);
    RefreshFields();
}

// The common start of downloads and settings commands; DL_INI with an empty path means reading
// settings, with a path writing them. The request carries copies of what the operation needs, so
// its thread does not read dialog members that may change meanwhile.
void CQTLLoaderDlg::StartOperation(DLFileType type, const std::u16string& filePath) {
    OperationRequest request;
    request.type = type;
    const int chosen = m_printerList->currentIndex();
    // Without a selected row the index is -1 and the printer name stays empty.
    m_sActivePrinter =
        chosen >= 0 ? m_printerList->itemText(chosen).toStdU16String() : std::u16string();
    request.printer = m_sActivePrinter;
    // The identifiers after the operation are this printer's.
    ForgetIdentifiersUnlessOf(m_sActivePrinter);
    request.identifiersBefore = m_identifiersBefore;
    // Taken after ForgetIdentifiersUnlessOf: for a printer other than the one last queried the
    // field is now empty, and it counts as having no loader version.
    request.hasLoaderVersion = !VersionFieldOf(m_version, DL_FRM).empty();
    request.modules = m_modules;
    request.filePath = filePath;
    request.iniOutPath = m_sIniOutPath;
    request.basePath = m_sBasePath;
    request.deviceNode = DeviceNodeOf(m_sActivePrinter);
    request.usbPort = m_services.printers.OnUsbPort(m_sActivePrinter);
    request.logFolder = LogFolder();
    // The number comes back in the outcome, where OperationEnded compares it with the latest one.
    request.serial = ++m_operationSerial;
    m_pVersionBuf.fill('\0');
    m_result->SetFullText(QString());
    // Held before the start, since the release is queued by the operation itself when it ends.
    HoldOperationControls(true);
    BeginRecording(m_sActivePrinter, type != DL_INI     ? "download"
                                     : filePath.empty() ? "settings read"
                                                        : "settings write");
    m_runner.Start(std::move(request));
}

// Only remembers the path; the next call of BeginRecording uses it, whether for a query, a
// download or a settings command. Cancelling the dialog keeps a path chosen earlier.
void CQTLLoaderDlg::OnRecordNextOperation() {
    const FileChoice choice = m_services.files.SaveFile(
        FileDialogRequest{QStringLiteral("script"), QStringLiteral("session.script"),
                          QStringLiteral("Recordings (*.script)|*.script|All Files (*.*)|*.*||")});
    if (choice.path.isEmpty()) {
        return;
    }
    m_recordNextPath = choice.path.toStdString();
    m_result->SetFullText(QStringLiteral("The next operation is recorded into ") + choice.path);
}

void CQTLLoaderDlg::BeginRecording(const std::u16string& printer, const char* operation) {
    if (m_recordNextPath.empty()) {
        return;
    }
    operations::RecordingRequest request;
    // exchange empties the remembered path as it is taken, so one choice records one operation,
    // even when the recording cannot begin.
    request.path = std::exchange(m_recordNextPath, std::string());
    request.printer = printer;
    request.operation = operation;
    request.tool = std::string("QTLLoader ") + QTL_VERSION_TEXT;
    // An empty string means success. A problem is reported but does not stop the operation.
    if (const std::string problem = m_recording.Begin(request); !problem.empty()) {
        m_services.messages.Warn(this, QString::fromStdString(problem) +
                                           QStringLiteral("\nThe operation runs unrecorded."));
    }
}

// Called after operations whether or not they were recorded, so it returns quietly without an
// active recording. The recording is ended before the user is told that it is complete.
void CQTLLoaderDlg::EndRecording() {
    if (!m_recording.active()) {
        return;
    }
    m_recording.End();
    m_services.messages.Tell(
        this,
        QStringLiteral("The recording is complete: ") + QString::fromStdString(m_recording.path()) +
            QStringLiteral(" (readable by you alone). It holds ") +
            QString::fromLatin1(operations::kRecordingContents) + QStringLiteral("."),
        QStringLiteral("Recording"));
}

// Disables the commands that could start an operation and later restores those that are allowed:
// "Download" needs a chosen file, "ReadSetting" a successful query. The printer and file-type
// lists stay usable, so their handlers check m_controlsHeld.
void CQTLLoaderDlg::HoldOperationControls(bool hold) {
    m_controlsHeld = hold;
    m_connect->setEnabled(!hold);
    m_download->setEnabled(!hold && !m_downloadPath.empty());
    m_readSetting->setEnabled(!hold && m_readSettingAllowed);
    m_writeSetting->setEnabled(!hold);
    UpdateDefaultButton();
}

// Enter presses the default button. It goes to "Download" when that is enabled, else to "Connect",
// and to neither while both are held. "Exit" is cleared and never chosen, so Enter does not close
// the window by default.
void CQTLLoaderDlg::UpdateDefaultButton() {
    m_exit->setDefault(false);
    m_connect->setDefault(false);
    m_download->setDefault(false);
    if (m_download->isEnabled()) {
        m_download->setDefault(true);
    } else if (m_connect->isEnabled()) {
        m_connect->setDefault(true);
    }
}

void CQTLLoaderDlg::ShowResultLine(const OperationOutcome& outcome) {
    m_result->SetFullText(QString::fromStdString(ResultLine(outcome)));
}

std::string CQTLLoaderDlg::DeviceNodeOf(const std::u16string& printer) const {
    return printer.empty() ? std::string() : m_services.printers.DeviceNode(printer);
}

// Keeps the choice twice: the settings commands overwrite m_eFileType and m_sFilePath, while
// m_downloadType and m_downloadPath stay for OnDownload. Cancelling the file dialog empties the
// download path, which clears the display and disables "Download". A row without an entry keeps
// the earlier file.
void CQTLLoaderDlg::OnFileTypeChosen(int position) {
    if (const std::optional<FileTypeEntry> entry = FileTypeAt(position)) {
        m_eFileType = entry->type;
        m_sFilePath = ChooseDownloadFile(*entry);
        m_downloadType = entry->type;
        m_downloadPath = m_sFilePath;
    } else {
        m_services.messages.Warn(this, QString::fromLatin1(kMsgSelectFileType));
    }
    m_sFileDisplay = m_downloadPath;
    ShowSignature();
    RefreshFields();
    // The list can be used during an operation; the new file is then kept, and
    // HoldOperationControls enables the button at the end.
    m_download->setEnabled(!m_controlsHeld && !m_downloadPath.empty());
    UpdateDefaultButton();
    if (m_download->isEnabled()) {
        m_download->setFocus();
    }
}

// For display alone: a refusal shown here does not disable "Download". The operation gives its own
// answer, which comes back as a refusal when the download is tried.
void CQTLLoaderDlg::ShowSignature() {
    if (m_downloadPath.empty()) {
        m_signature->SetFullText(QString());
        m_signature->setToolTip(QString());
        return;
    }
    const qtlops::DownloadTrust checked =
        qtlops::CheckDownloadTrust(qtl::Utf16ToUtf8(m_downloadPath), m_downloadType, false);
    QString text = QString::fromStdString(
        "Signature: " + qtl::VisibleText(checked.trust.signature.Text()) +
        (checked.refusal.empty() ? std::string() : std::string(" (refused)")));
    m_signature->SetFullText(text);
    // The whole verdict and, for a refusal, why and what to do.
    m_signature->setToolTip(
        checked.refusal.empty() ? text : QString::fromStdString(qtl::VisibleText(checked.refusal)));
}

// An empty result means cancelled, and the window caption then stays as it was.
std::u16string CQTLLoaderDlg::ChooseDownloadFile(const FileTypeEntry& entry) {
    const FileChoice choice = m_services.files.OpenFile(FileDialogRequest{
        QString::fromLatin1(entry.defaultExtension), QString::fromLatin1(entry.initialName),
        QString::fromLatin1(entry.filter)});
    if (choice.path.isEmpty()) {
        return {};
    }
    setWindowTitle(FileTitle(choice.path));
    return choice.path.toStdU16String();
}

// The choice is saved at once, even during an operation. The identifiers are left alone while the
// controls are held, as they belong to the operation's printer; StartOperation compares the names
// again before the next one.
void CQTLLoaderDlg::OnPrinterChosen(int position) {
    if (position < 0) {
        return;
    }
    m_sPrinterName = m_printerList->itemText(position).toStdU16String();
    WritePrinterName(m_sPrinterName);
    if (!m_controlsHeld) {
        ForgetIdentifiersUnlessOf(m_sPrinterName);
    }
}

// Keeps identifiers from being attributed to another printer. After a query of A, choosing B
// empties them; going back to A does not restore them, so A has to be queried again before its
// settings can be read.
void CQTLLoaderDlg::ForgetIdentifiersUnlessOf(const std::u16string& printer) {
    if (printer == m_identifiersPrinter) {
        return;
    }
    m_identifiersPrinter = printer;
    m_version = VersionFields{};
    m_modules = ModuleStrings{};
    m_identifiersBefore.reset();
    m_readSettingAllowed = false;
    m_readSetting->setEnabled(false);
    m_result->SetFullText(QString());
    RefreshFields();
}

void CQTLLoaderDlg::OnReadSetting() {
    if (m_controlsHeld) {
        return;
    }
    m_eFileType = DL_INI;
    const FileChoice choice = m_services.files.SaveFile(
        FileDialogRequest{QStringLiteral("ini"), QString(), QString::fromLatin1(kSettingsFilter)});
    m_sIniOutPath = choice.path.toStdU16String();
    if (!choice.path.isEmpty()) {
        // The runner looks for the reference file in this folder. A cancelled dialog leaves the
        // earlier folder in place.
        m_sBasePath = choice.folder.toStdU16String();
    }
    // The empty path is what marks the operation as a read, so a file left from an earlier choice
    // has to go.
    m_sFilePath.clear();
    if (m_sIniOutPath.empty() || m_runner.Busy()) {
        return;
    }
    StartOperation(DL_INI, m_sFilePath);
    RefreshFields();
}

// Asks for the file first, then checks the printer, then asks for consent; each may end the
// command before anything is started.
void CQTLLoaderDlg::OnWriteSetting() {
    if (m_controlsHeld) {
        return;
    }
    m_eFileType = DL_INI;
    m_sFilePath.clear();
    const FileChoice choice = m_services.files.OpenFile(FileDialogRequest{
        QStringLiteral("INI"), QStringLiteral("*.INI"), QString::fromLatin1(kSettingsFilter)});
    m_sFilePath = choice.path.toStdU16String();
    if (m_sFilePath.empty()) {
        return;
    }
    m_sBasePath = choice.folder.toStdU16String();
    // The caption keeps the download file's name: "Download" still sends
    // that file, not this one.
    if (m_runner.Busy()) {
        return;
    }
    // Writing replaces the printer's values: asked first, naming both.
    const int chosen = m_printerList->currentIndex();
    const QString printer = chosen >= 0 ? m_printerList->itemText(chosen) : QString();
    if (printer.isEmpty()) {
        m_services.messages.Warn(this, QString::fromLatin1(kMsgChoosePrinterFirst));
        return;
    }
    // The two-argument arg() fills both places in one pass, so a printer name that contains "%2"
    // is not itself replaced by the path.
    const QString question =
        QString::fromLatin1(kAskWriteSettings).arg(printer, QString::fromStdU16String(m_sFilePath));
    if (!m_services.messages.Ask(this, question, QString::fromLatin1(kTitleWriteSettings))) {
        m_result->SetFullText(QString::fromLatin1(kWriteSettingsDeclined));
        return;
    }
    StartOperation(DL_INI, m_sFilePath);
    RefreshFields();
}

// Builds one line per non-empty field, such as "USB: " followed by its text, in the order of the
// rows. FullTextOf is used because a label may show a shortened text.
QString CQTLLoaderDlg::IdentifiersText() const {
    QStringList lines;
    for (const VersionRow& row : VersionRows()) {
        const QString text = FullTextOf(static_cast<QLabel*>(m_controls.at(row.id))).trimmed();
        if (!text.isEmpty()) {
            lines << VersionLabel(row) + QStringLiteral(": ") + text;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void CQTLLoaderDlg::OnCopyIdentifiers() {
    QGuiApplication::clipboard()->setText(IdentifiersText());
}

void CQTLLoaderDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

// Requests of the operation threads: each is queued to this dialog's thread
// and carried out there in the order made.

void CQTLLoaderDlg::ShowStatusNow() {
    // Read on the calling thread, so the text queued is the one valid now, even if another is
    // stored before the dialog gets to it.
    const char16_t* text = m_sStaticSTS.load();
    QMetaObject::invokeMethod(
        this, [this, text] { ShowStatus(text); }, Qt::QueuedConnection);
}

void CQTLLoaderDlg::ReferenceFileFound(const std::u16string& path) {
    QMetaObject::invokeMethod(
        this, [this, path] { m_sRefPath = path; }, Qt::QueuedConnection);
}

// The clearing and the redraw go into one queued call, so the empty fields are seen before the new
// identifiers arrive.
void CQTLLoaderDlg::ClearVersionFields() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            qtlloader::ClearVersionFields(m_version);
            RefreshFields();
        },
        Qt::QueuedConnection);
}

// The string is captured by value, as the caller's may be gone when the call runs. Empty
// identifiers leave m_identifiersBefore as it was. The labels are not redrawn here;
// PostRefreshFields follows for that.
void CQTLLoaderDlg::ApplyIdentifiers(const std::string& identifiers) {
    QMetaObject::invokeMethod(
        this,
        [this, identifiers] {
            SplitVersionInfo(identifiers, m_version, m_modules);
            if (!identifiers.empty()) {
                m_identifiersBefore = identifiers;
            }
        },
        Qt::QueuedConnection);
}

// Qt takes over the event and deletes it. Posted events and queued calls for one object arrive in
// the order sent, so this redraw follows the identifiers queued before it.
void CQTLLoaderDlg::PostRefreshFields() {
    QCoreApplication::postEvent(this, new QEvent(WM_REFRESH_FIELDS));
}

// The operation thread waits until MessageClosed is called, which happens after Tell has returned,
// when the user has closed the box.
void CQTLLoaderDlg::ShowMessage(const std::string& text, const std::string& title) {
    QMetaObject::invokeMethod(
        this,
        [this, text, title] {
            m_services.messages.Tell(this, QString::fromStdString(text),
                                     QString::fromStdString(title));
            m_runner.MessageClosed();
        },
        Qt::QueuedConnection);
}

void CQTLLoaderDlg::ShowStep(const qtlops::ProgressEvent& event) {
    QMetaObject::invokeMethod(
        this, [this, event] { RenderStep(event); }, Qt::QueuedConnection);
}

void CQTLLoaderDlg::SetProgressPosition(int position) {
    QMetaObject::invokeMethod(
        this, [this, position] { m_progress->setValue(position); }, Qt::QueuedConnection);
}

// The last call of an operation, after its messages are closed. The recording is ended first and
// its notice shown while the controls are still held, so no new operation can start from them
// until the user has closed it.
void CQTLLoaderDlg::OperationEnded(const OperationOutcome& outcome) {
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            // A later operation has started meanwhile: it holds the controls.
            if (outcome.serial != m_operationSerial) {
                return;
            }
            EndRecording();
            RenderStep({});
            ShowResultLine(outcome);
            HoldOperationControls(false);
        },
        Qt::QueuedConnection);
}

}  // namespace qtlloader
