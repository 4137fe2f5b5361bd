#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace tovrin {

// A plain text (never rich text) in one font and colour. With a line limit of 1 it is one line
// at its natural width that may shrink to nothing, eliding at its tail; with no limit it wraps
// to its width (at word boundaries, inside a word when it must) and its height follows its
// width (heightForWidth).
class KVTTextBlock : public QWidget {
    Q_OBJECT
public:
    // `lineLimit` 1 for one elided line, 0 for no limit.
    explicit KVTTextBlock(int lineLimit, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const noexcept { return text_; }
    void setTextFont(const QFont& font);
    const QFont& textFont() const noexcept { return font_; }
    void setColor(const QColor& color);
    QColor color() const noexcept { return color_; }

    // The text as drawn at the current width (elided when it does not fit on one line).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void contentChanged();

    int lineLimit_;
    QString text_;
    QFont font_;
    QColor color_;
};

} // namespace tovrin
