#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace tovrin {

// The bracketed phonetic transcription of a word: "[" + cleaned IPA + "]" in the system font
// of the word size − 3 (at least 8), drawn in its colour at 0.72, on one line at its natural
// width; given less, it is cut at its tail (it may shrink to nothing). Its accessible name is "音标 " followed by the
// raw, unbracketed IPA. The follow card paints it with the same rules (the static functions); the floating window uses
// the widget.
class KVTPhoneticLabel : public QWidget {
    Q_OBJECT
public:
    // An empty label (no text, zero width).
    explicit KVTPhoneticLabel(QWidget* parent = nullptr);

    // Shows `ipa` (raw), sized from the word's `fontSize`, in `color` before the label's own
    // opacity. Hides nothing by itself: the owner hides the label when text(ipa) is empty.
    void set(const QString& ipa, std::int64_t fontSize, const QColor& color);

    const QString& ipa() const noexcept { return ipa_; }

    // The shown text: "[cleaned IPA]", or empty when nothing is left after cleaning.
    static QString text(const QString& ipa);
    // The label's font for a word size.
    static QFont font(std::int64_t fontSize);
    // The drawn colour: `color` at 0.72.
    static QColor drawColor(const QColor& color);
    // "音标 " + the raw IPA.
    static QString accessibleNameFor(const QString& ipa);

    // The text as drawn at the current width (elided when it does not fit).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString ipa_;
    QString shown_;
    QFont font_;
    QColor color_;
};

} // namespace tovrin
