/*
 * Keeps the whole text apart from the text on display and works out the display again after each
 * new text or resize. The two free functions let callers treat plain and eliding labels alike.
 */
#include "eliding_label.h"

#include <QFontMetrics>

namespace qtlloader {

ElidingLabel::ElidingLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label never asks for more room than its place.
    setMinimumWidth(1);
    // With the width hint ignored, a long text cannot widen the layout.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void ElidingLabel::SetFullText(const QString& text) {
    fullText_ = text;
    Elide();
}

bool ElidingLabel::FitsUnelided() const {
    // Holds as long as text is set through SetFullText; a direct setText would bypass fullText_.
    return text() == fullText_;
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidingLabel::Elide() {
    const QFontMetrics metrics(font());
    const int room = contentsRect().width();
    const QString shown = metrics.horizontalAdvance(fullText_) <= room
                              ? fullText_
                              : metrics.elidedText(fullText_, mode_, room);
    // An unchanged text is not set again, which spares a needless layout request during resizing.
    if (shown != text()) {
        setText(shown);
    }
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

QString FullTextOf(const QLabel* label) {
    if (const auto* eliding = dynamic_cast<const ElidingLabel*>(label)) {
        return eliding->FullText();
    }
    return label->text();
}

void SetLabelText(QLabel* label, const QString& text) {
    if (auto* eliding = dynamic_cast<ElidingLabel*>(label)) {
        eliding->SetFullText(text);
    } else {
        label->setText(text);
    }
}

}  // namespace qtlloader
