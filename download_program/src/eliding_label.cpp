/*
 * Shows a text cut to the label's width while keeping the whole text beside it. A new text and a
 * resize both end in Elide, which starts from the whole text each time, so a label that grows
 * again regains what was cut. The free functions let callers read and write a plain QLabel or an
 * eliding one in the same way.
 */
#include "eliding_label.h"

#include <QFontMetrics>

namespace qtlloader {

ElidingLabel::ElidingLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    // Without this, text that looks like markup would be rendered as rich text instead of shown as
    // it is.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label never asks for more room than its place.
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void ElidingLabel::SetFullText(const QString& text) {
    fullText_ = text;
    Elide();
}

bool ElidingLabel::FitsUnelided() const {
    return text() == fullText_;
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidingLabel::Elide() {
    const QFontMetrics metrics(font());
    const int room = contentsRect().width();
    QString shown = fullText_;
    if (metrics.horizontalAdvance(fullText_) > room) {
        shown = fileNamePart_ ? ElideIdentifier(fullText_, metrics, room)
                              : metrics.elidedText(fullText_, mode_, room);
    }
    if (shown != text()) {
        setText(shown);
    }
    // The tip appears only while something is cut, and is cleared once the whole text fits.
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

QString ElideIdentifier(const QString& identifier, const QFontMetrics& metrics, int room) {
    if (metrics.horizontalAdvance(identifier) <= room) {
        return identifier;
    }
    // Splits at the last blank: in "Name 1.0 LONGFILE.MOD" it is at index 8, so "Name 1.0 " stays
    // whole and only the file part is cut in its middle. With no blank, or only a leading one, the
    // end of the text is cut instead.
    const qsizetype blank = identifier.lastIndexOf(QLatin1Char(' '));
    if (blank > 0) {
        const QString head = identifier.left(blank + 1);
        const QString file = identifier.mid(blank + 1);
        // Negative when the head alone is wider than the room; the test below then fails and the
        // whole text is cut at its end.
        const int left = room - metrics.horizontalAdvance(head);
        // The file part keeps at least its first character and the ellipsis.
        if (left >= metrics.horizontalAdvance(file.left(1) + QChar(0x2026))) {
            return head + metrics.elidedText(file, Qt::ElideMiddle, left);
        }
    }
    return metrics.elidedText(identifier, Qt::ElideRight, room);
}

QString FullTextOf(const QLabel* label) {
    if (const auto* eliding = dynamic_cast<const ElidingLabel*>(label)) {
        return eliding->FullText();
    }
    return label->text();
}

// QLabel::setText is not virtual: called on an eliding label it would leave the kept text
// unchanged, and the next resize would bring the old text back.
void SetLabelText(QLabel* label, const QString& text) {
    if (auto* eliding = dynamic_cast<ElidingLabel*>(label)) {
        eliding->SetFullText(text);
    } else {
        label->setText(text);
    }
}

}  // namespace qtlloader
