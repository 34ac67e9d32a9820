// A one-line label for texts that may be longer than its place: it keeps the
// whole text, shows it elided in the middle when it does not fit (so that
// both the start and the file name at the end stay visible), and then holds
// the whole text in its tooltip. The text can be selected with the mouse.
#pragma once

#include <QLabel>

namespace qtlloader {

class ElidingLabel : public QLabel {
  public:
    explicit ElidingLabel(QWidget* parent, Qt::TextElideMode mode = Qt::ElideMiddle);

    void SetFullText(const QString& text);
    // For module identifiers ("QTL7300 FW 2.10 QTLFW210.MOD"): what is cut
    // is the file name at the end, so that the version before it stays.
    void ElideFileNamePart() {
        fileNamePart_ = true;
        Elide();
    }
    const QString& FullText() const { return fullText_; }
    // The whole text is shown as it is.
    bool FitsUnelided() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Elide();

    QString fullText_;
    Qt::TextElideMode mode_;
    bool fileNamePart_ = false;
};

// `identifier` cut to `room` pixels where it loses least: the file name
// after its last blank is elided in its middle (its start and extension
// stay) while the text before it fits; only then the whole text at its end.
QString ElideIdentifier(const QString& identifier, const QFontMetrics& metrics, int room);

// The whole text of a label: an eliding label's full text, else its text.
QString FullTextOf(const QLabel* label);
// Sets a label's text: an eliding label's full text, else its text.
void SetLabelText(QLabel* label, const QString& text);

}  // namespace qtlloader
