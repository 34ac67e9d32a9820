/*
 * Creates Qt widgets from dialog template entries and then makes room for labels whose text is too
 * long. BuildControls converts each entry's place to pixels, creates the widget and hands it to
 * the callback. FitStaticLabels is a separate later step: it recognises static labels by the
 * identifier property set at creation and enlarges them where the neighbours leave space. The
 * widgets belong to the parent widget.
 */
#include "template_builder.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "app_icon.h"
#include "control_ids.h"
#include "drop_down_list.h"
#include "eliding_label.h"

namespace qtlloader {

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, bool wrap, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    // Texts from the printer may hold '<' or '&': never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    label->setAlignment(alignment);
    return label;
}

// Each kind of control sets up its own widget in the switch; place and identifier are set in
// common after it. A new ControlKind needs a case here, or `widget` is still null when the
// geometry is set.
QWidget* CreateControl(QWidget* parent, const ControlTemplate& control, const QRect& place) {
    const QString text = QString::fromLatin1(control.text);
    // A copy, because the drop-down list replaces the template's height with its own.
    QRect geometry = place;
    QWidget* widget = nullptr;
    switch (control.kind) {
        case ControlKind::DefaultButton:
        case ControlKind::Button:
        case ControlKind::MultiLineButton: {
            auto* button = new QPushButton(text, parent);
            button->setDefault(control.kind == ControlKind::DefaultButton);
            widget = button;
            break;
        }
        case ControlKind::DropDownCombo: {
            // The template's height is that of the open list; the closed box
            // is as high as the font needs.
            auto* combo = new DropDownList(parent);
            geometry.setHeight(combo->sizeHint().height());
            widget = combo;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case ControlKind::GroupBox:
        case ControlKind::FlatGroupBox: {
            auto* box = new QGroupBox(text, parent);
            box->setFlat(control.kind == ControlKind::FlatGroupBox);
            widget = box;
            break;
        }
        case ControlKind::Label:
            widget = MakeLabel(parent, text, true, Qt::AlignLeft | Qt::AlignTop);
            break;
        case ControlKind::CentredLabel: {
            // Identifiers and results may be longer than the place: elided
            // in the middle, whole in the tooltip.
            auto* label = new ElidingLabel(parent);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->SetFullText(text);
            widget = label;
            break;
        }
        case ControlKind::SunkenLabel: {
            QLabel* label = MakeLabel(parent, text, true, Qt::AlignLeft | Qt::AlignTop);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            widget = label;
            break;
        }
        case ControlKind::Icon: {
            QLabel* label = MakeLabel(parent, QString(), false, Qt::AlignCenter);
            label->setPixmap(AppIcon().pixmap(geometry.size()));
            widget = label;
            break;
        }
    }
    widget->setGeometry(geometry);
    // FitStaticLabels reads this property back to tell static labels from those with an
    // identifier.
    widget->setProperty(kControlIdProperty, control.id);
    return widget;
}

// A control that a label must not cover.
bool IsObstacle(const QWidget* widget) {
    // A group box encloses other controls, so its rectangle meets those of the labels inside it;
    // counted as an obstacle, it would keep them from growing.
    if (qobject_cast<const QGroupBox*>(widget) != nullptr) {
        return false;
    }
    // A label is in the way only when it shows something, a text or a picture.
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return !label->text().isEmpty() || !label->pixmap().isNull();
    }
    return true;
}

bool Covers(const QRect& place, const QWidget* label, const QList<QWidget*>& controls) {
    // A place that reaches outside the parent counts as covered too, so labels grow only within
    // the client area. The parent must have its final size by then.
    if (!label->parentWidget()->rect().contains(place)) {
        return true;
    }
    for (const QWidget* other : controls) {
        if (other != label && IsObstacle(other) && other->geometry().intersects(place)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Tries the widest single line first, then more lines, and leaves the label at its template place
// when both would cover something. The list of controls is taken once, but their geometry is read
// anew for each test, so a label enlarged earlier counts with its new size for the later ones.
void FitStaticLabels(QWidget* parent) {
    const QList<QWidget*> controls = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* widget : controls) {
        auto* label = qobject_cast<QLabel*>(widget);
        // Only word-wrapping labels with a text and no identifier are fitted; the others keep
        // their place.
        if (label == nullptr || label->property(kControlIdProperty).toInt() != kNoControlId ||
            !label->wordWrap() || label->text().isEmpty()) {
            continue;
        }
        const QFontMetrics metrics(label->font());
        // The part of the width that the text cannot use, such as the border of a sunken label.
        const int frame = label->width() - label->contentsRect().width();
        const int needed = metrics.horizontalAdvance(label->text()) + frame + 1;
        const QRect place = label->geometry();
        if (needed <= place.width()) {
            continue;
        }
        QRect wider = place;
        wider.setWidth(needed);
        if (!Covers(wider, label, controls)) {
            label->setGeometry(wider);
            continue;
        }
        // Lines break between words, so the widest word sets the least width at which wrapping
        // cuts nothing. A text of 130 pixels in a place of 100 whose longest word takes 60 keeps
        // the width of 100 and grows downwards.
        int widestWord = 0;
        for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word) + frame + 1);
        }
        QRect taller = place;
        taller.setWidth(std::max(place.width(), widestWord));
        // The height never falls below the template's, even when the wrapped text needs less.
        taller.setHeight(std::max(place.height(), label->heightForWidth(taller.width())));
        if (!Covers(taller, label, controls)) {
            label->setGeometry(taller);
        }
    }
}

std::map<int, QWidget*> BuildControls(
    QWidget* parent, const DialogTemplate& dialog, const DialogBaseUnits& units,
    const std::function<void(const ControlTemplate&, QWidget*)>& created) {
    std::map<int, QWidget*> byId;
    std::vector<QWidget*> groupBoxes;
    for (const ControlTemplate& control : dialog.controls) {
        const QRect place =
            DialogUnitsToPixels(units, control.x, control.y, control.width, control.height);
        QWidget* widget = CreateControl(parent, control, place);
        if (control.id != kNoControlId) {
            // If two entries share an identifier, the map keeps the later widget, though both
            // exist on the parent.
            byId[control.id] = widget;
        }
        // Called for controls without an identifier too, and before the group boxes are lowered.
        if (created) {
            created(control, widget);
        }
        if (control.kind == ControlKind::GroupBox || control.kind == ControlKind::FlatGroupBox) {
            groupBoxes.push_back(widget);
        }
    }
    // Done after the loop because a new child is stacked above its earlier siblings; lowering puts
    // each box beneath them all, wherever the template lists it.
    for (QWidget* box : groupBoxes) {
        box->lower();
    }
    return byId;
}

QSize TemplateSize(const DialogTemplate& dialog, const DialogBaseUnits& units) {
    // Uses the same conversion as the controls, so the area and the places in it are scaled alike.
    return DialogUnitsToPixels(units, 0, 0, dialog.width, dialog.height).size();
}

}  // namespace qtlloader
