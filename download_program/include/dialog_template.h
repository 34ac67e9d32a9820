// The dialog templates of the program: the main dialog (102) and the About
// box (100), control by control in template order (also the tab order), with
// places and sizes in dialog units.
#pragma once

#include <optional>
#include <span>

#include "carrow_api.h"

namespace qtlloader {

enum class ControlKind {
    DefaultButton,    // default push button
    Button,           // push button
    MultiLineButton,  // push button whose text may wrap
    DropDownCombo,    // editable combo box; height is the open list's
    ProgressBar,      // bordered, range 0 to 100
    GroupBox,         // frame with a caption
    FlatGroupBox,     // the same, drawn flat
    Label,            // left-aligned text that wraps
    CentredLabel,     // one line, centred vertically
    SunkenLabel,      // wrapping text in a sunken frame
    Icon,             // the program's icon
};

struct ControlTemplate {
    int id;  // kNoControlId for controls without an identifier
    ControlKind kind;
    const char* text;
    int x, y, width, height;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width, height;
    const char* fontFamily;
    int fontPoints;
    std::span<const ControlTemplate> controls;
};

// A version field of the main dialog and the module type it shows (its
// label is the type's); the USB field shows none.
struct VersionRow {
    int id;
    std::optional<DLFileType> type;
};

const DialogTemplate& MainDialogTemplate();  // 102
// The version fields of the main dialog, in the order of the window.
std::span<const VersionRow> VersionRows();
const DialogTemplate& AboutDialogTemplate();  // 100

}  // namespace qtlloader
