/*
 * Builds the About box from its template and wires OK to close it.
 */
#include "about_dlg.h"

#include <QPushButton>

#include "app_icon.h"
#include "control_ids.h"
#include "template_builder.h"

namespace qtlloader {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const DialogTemplate& dialog = AboutDialogTemplate();
    setWindowTitle(QString::fromLatin1(dialog.caption));
    setWindowIcon(AppIcon());
    // The font must be set before the units are taken from it, or positions and size would be
    // computed for another font.
    setFont(TemplateFont(dialog.fontFamily, dialog.fontPoints));
    const DialogBaseUnits units = BaseUnitsOf(font());
    const std::map<int, QWidget*> controls = BuildControls(this, dialog, units);
    setFixedSize(TemplateSize(dialog, units));
    FitStaticLabels(this);
    auto* ok = static_cast<QPushButton*>(controls.at(IDOK));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setFocus();
}

}  // namespace qtlloader
