/*
 * Draws a plain text in one font and colour through `WrappedTextLayout`. The line limit fixed at
 * construction decides both how the text is drawn and how the widget sizes itself. Setters ignore
 * equal values. Text and font changes go through `contentChanged` to re-lay out, while a colour
 * change only repaints.
 */
#include "windows/KVTTextBlock.h"

#include "windows/WordWindowAccessibility.h"
#include "windows/WrappedTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tovrin {

KVTTextBlock::KVTTextBlock(int lineLimit, QWidget* parent)
    : QWidget(parent)
    , lineLimit_(lineLimit)
    , color_(Qt::white)
{
    installWordWindowAccessibility();
    // Mouse events pass through to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A single line gets a fixed height and no height-for-width. Otherwise the preferred height is
    // derived from the width.
    QSizePolicy policy(QSizePolicy::Preferred, lineLimit == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(lineLimit != 1);
    setSizePolicy(policy);
}

void KVTTextBlock::setText(const QString& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    // The accessible name is the full text, never the elided one.
    setAccessibleName(text);
    contentChanged();
}

void KVTTextBlock::setTextFont(const QFont& font)
{
    if (font == font_) {
        return;
    }
    font_ = font;
    contentChanged();
}

void KVTTextBlock::setColor(const QColor& color)
{
    if (color == color_) {
        return;
    }
    color_ = color;
    // Colour does not affect size, so no geometry update is needed.
    update();
}

void KVTTextBlock::contentChanged()
{
    // `updateGeometry` makes the layout ask for `sizeHint` and `heightForWidth` again.
    updateGeometry();
    update();
}

QString KVTTextBlock::shownText() const
{
    if (lineLimit_ != 1) {
        return text_;
    }
    // The text is first collapsed to one line, then elided at its tail to the current widget
    // width.
    return QFontMetricsF(font_).elidedText(WrappedTextLayout::singleLine(text_), Qt::ElideRight, width());
}

QSize KVTTextBlock::sizeHint() const
{
    const auto metrics = WrappedTextLayout::measureLine(text_, font_);
    if (lineLimit_ == 1) {
        // Rounded up to whole pixels, for example a width of 120.3 becomes 121.
        return {static_cast<int>(std::ceil(metrics.width)), static_cast<int>(std::ceil(metrics.height()))};
    }
    // Wrapped: as wide as the longest line, as tall as its lines.
    const WrappedTextLayout layout(text_, font_, std::max(metrics.width, 1.0));
    return {static_cast<int>(std::ceil(layout.naturalWidth())), static_cast<int>(std::ceil(layout.height()))};
}

QSize KVTTextBlock::minimumSizeHint() const
{
    // Any width; at least one line high (the layout asks heightForWidth for the rest).
    const auto metrics = WrappedTextLayout::measureLine(QString(), font_);
    // Empty text asks for no height; otherwise it asks for one line of the font.
    return {0, text_.isEmpty() ? 0 : static_cast<int>(std::ceil(metrics.height()))};
}

bool KVTTextBlock::hasHeightForWidth() const
{
    return lineLimit_ != 1;
}

int KVTTextBlock::heightForWidth(int width) const
{
    if (lineLimit_ == 1) {
        return sizeHint().height();
    }
    // The layout is limited to `lineLimit_`, where 0 means no limit.
    return static_cast<int>(std::ceil(WrappedTextLayout(text_, font_, width, lineLimit_).height()));
}

void KVTTextBlock::paintEvent(QPaintEvent*)
{
    if (text_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_);
    if (lineLimit_ == 1) {
        const auto metrics = WrappedTextLayout::measureLine(text_, font_);
        painter.setFont(font_);
        // Centres the line vertically, with the baseline at top + ascent; for example a height of
        // 30 and a line of 20 gives top 5.
        const double top = (height() - metrics.height()) / 2;
        painter.drawText(QPointF(0, top + metrics.ascent), shownText());
        return;
    }
    WrappedTextLayout(text_, font_, width(), lineLimit_).draw(painter, QPointF(0, 0));
}

} // namespace tovrin
