/*
 * Lays out the main window and the about box as constant tables and hands them out with their
 * captions, sizes and fonts. A table row says what a control is and where it stands in dialog
 * units; nothing here creates a widget. The control identifiers tie the tables to VersionRows,
 * which tells for a version field of the main table which file type it belongs to.
 */
#include "dialog_template.h"
#include "qtl/version.h"

#include "control_ids.h"

namespace qtlloader {

namespace {

using K = ControlKind;
// Marks captions, frames and icons that have no identifier of their own. Several rows share this
// value, so it cannot be used to find one control.
constexpr int kNone = kNoControlId;

// The four numbers are x, y, width and height. A caption and its value are paired only by their
// height in the window: "Firmware:" and IDC_FIRMWARE_VER both stand at y 34, although "Loader:" is
// listed between them. Move both rows together, and keep the ends inside the 332 by 176 units of
// MainDialogTemplate: the result line ends at 4 + 324 = 328 and 162 + 10 = 172.
constexpr ControlTemplate kMainControls[] = {
    {IDOK, K::DefaultButton, "E&xit", 272, 126, 54, 31},
    {IDC_FILE_TYPE, K::DropDownCombo, "", 51, 37, 109, 30},
    {IDC_DOWNLOAD, K::Button, "&Download", 168, 126, 102, 31},
    {IDC_PROGRESS, K::ProgressBar, "", 46, 124, 109, 32},
    {kNone, K::FlatGroupBox, "Version info", 167, 23, 161, 96},
    {kNone, K::Label, "Loader:", 174, 44, 32, 8},
    {IDC_FIRMWARE_VER, K::CentredLabel, "version", 217, 34, 107, 8},
    {kNone, K::Label, "Firmware:", 174, 34, 33, 8},
    {IDC_LOADER_VER, K::CentredLabel, "version info displayed here", 217, 44, 107, 8},
    {kNone, K::Label, "BootStrap:", 174, 54, 36, 8},
    {IDC_BOOTSTRAP_VER, K::CentredLabel, "version info displayed here", 217, 54, 107, 8},
    {kNone, K::Label, "Font FNT:", 174, 65, 38, 8},
    {IDC_FONT_FNT_VER, K::CentredLabel, "version info displayed here", 217, 65, 107, 8},
    {kNone, K::Label, "FPGA:", 174, 76, 21, 8},
    {IDC_FPGA_VER, K::CentredLabel, "version info displayed here", 217, 76, 107, 8},
    {kNone, K::Label, "Font  TBF:", 174, 96, 40, 8},
    {IDC_FONT_TBF_VER, K::CentredLabel, "version info displayed here", 217, 96, 107, 8},
    {kNone, K::Label, "Download Progress", 4, 127, 34, 8},
    {IDC_CONNECT, K::MultiLineButton, "&Connect to Device", 222, 6, 102, 13},
    {IDC_PRINTER, K::DropDownCombo, "", 51, 6, 170, 30},
    {kNone, K::Label, "Printer Name", 4, 8, 43, 8},
    {kNone, K::Label, "File Type", 8, 39, 30, 8},
    {IDC_PERCENT, K::Label, "%", 18, 138, 8, 8},
    {kNone, K::Label, "MSR:", 174, 86, 15, 8},
    {IDC_MSR_VER, K::CentredLabel, "version info displayed here", 217, 86, 107, 8},
    {kNone, K::Label, "Status ", 4, 99, 24, 8},
    {IDC_STATUS, K::SunkenLabel, "Ready", 45, 97, 116, 18},
    {IDC_INDICATOR, K::Label, "!", 34, 99, 8, 8},
    {kNone, K::Label, "USB:", 174, 106, 18, 8},
    {IDC_USB_VER, K::CentredLabel, "version info displayed here", 217, 106, 107, 8},
    {IDC_FILE_DISPLAY, K::SunkenLabel, "this", 8, 64, 154, 17},
    // The chosen file's signature as the site's policy judges it.
    {IDC_SIGNATURE, K::CentredLabel, "", 8, 82, 154, 8},
    {kNone, K::Label, "Filename:", 8, 55, 43, 8},
    {kNone, K::GroupBox, "Binary file", 3, 23, 162, 69},
    // The result of the last operation, kept until the next one starts.
    {IDC_RESULT, K::CentredLabel, "", 4, 162, 324, 10},
};

// QTL_VERSION_TEXT is joined to the text before it at compile time, so it has to remain a string
// literal.
constexpr ControlTemplate kAboutControls[] = {
    {kNone, K::Icon, "", 14, 14, 20, 20},
    {kNone, K::Label, "QTLLoader, Version 2.1", 42, 14, 114, 8},
    // The notice line: the version of the whole tool, as --version prints it.
    {kNone, K::Label, "QTL7300 service tool " QTL_VERSION_TEXT, 42, 26, 114, 8},
    {IDOK, K::DefaultButton, "OK", 113, 41, 50, 14},
};

}  // namespace

std::span<const VersionRow> VersionRows() {
    // Static because the returned span only points at the rows and does not own them. USB has no
    // file type, so its row holds nullopt, and a reader has to test for that before using the
    // type.
    static constexpr VersionRow kRows[] = {
        {IDC_FIRMWARE_VER, DL_MOD}, {IDC_LOADER_VER, DL_FRM},    {IDC_BOOTSTRAP_VER, DL_BST},
        {IDC_FONT_FNT_VER, DL_FNT}, {IDC_FPGA_VER, DL_PGA},      {IDC_MSR_VER, DL_MSR},
        {IDC_FONT_TBF_VER, DL_TBF}, {IDC_USB_VER, std::nullopt},
    };
    return kRows;
}

// Built on the first call; later calls return the same object, so callers may keep the reference.
const DialogTemplate& MainDialogTemplate() {
    static const DialogTemplate dialog{102, "QTLLOADER_2015 ", 332, 176, "Verdana",
                                       9,   kMainControls};
    return dialog;
}

const DialogTemplate& AboutDialogTemplate() {
    static const DialogTemplate dialog{100, "About QTLLoader", 170, 62, "MS Shell Dlg",
                                       8,   kAboutControls};
    return dialog;
}

}  // namespace qtlloader
