// Creates the controls of a dialog template on a widget, each with its
// identifier in the control-id property.
#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "dialog_template.h"
#include "dialog_units.h"

namespace qtlloader {

// Creates every control of `dialog` on `parent` (whose font is the
// template's), places it from dialog units and returns the controls that
// have an identifier, by identifier. Group boxes are put beneath the other
// controls so that they never cover them. `created`, when given, is called
// with each control's template entry and widget.
std::map<int, QWidget*> BuildControls(
    QWidget* parent, const DialogTemplate& dialog, const DialogBaseUnits& units,
    const std::function<void(const ControlTemplate&, QWidget*)>& created = {});

// Gives the static labels (those without an identifier) whose text their
// template place cuts the room the text needs: wider where that covers no
// other control, else more lines downwards where that covers none. Blank
// labels and group boxes do not count as covered. The installed fonts are
// not those the template was drawn for, so a text that just fitted there
// may not fit here.
void FitStaticLabels(QWidget* parent);

// The size of the template's client area in pixels.
QSize TemplateSize(const DialogTemplate& dialog, const DialogBaseUnits& units);

}  // namespace qtlloader
