/*
 * Computes the follow card's geometry without drawing. Each row-one text is measured into an Item
 * whose granted width starts at its measured width. The card width is then chosen, and the items
 * are shrunk by priority when row one is too wide. The items are placed left to right, centred on
 * the tallest, and elided when shrunk. The meaning is wrapped into row two when the two-line
 * layout shows it.
 */
#include "windows/FollowCardLayout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

struct Item {
    QString text;
    QFont font;
    WrappedTextLayout::LineMetrics metrics;
    // Reduced only by the priority loop in compute; shown() elides whenever it drops below the
    // measured width.
    double width = 0; // granted width
};

Item measured(const QString& text, const QFont& font)
{
    Item item{WrappedTextLayout::singleLine(text), font, WrappedTextLayout::measureLine(text, font), 0};
    item.width = item.metrics.width;
    return item;
}

// The item's text and glyphs at its granted width: as measured, or cut at the tail.
std::pair<QString, QList<QGlyphRun>> shown(const Item& item)
{
    if (item.width >= item.metrics.width) {
        return {item.text, item.metrics.glyphs};
    }
    // The glyphs are measured again for the elided string so that the painted glyphs match the
    // shortened text.
    QString elided = QFontMetricsF(item.font).elidedText(item.text, Qt::ElideRight, item.width);
    QList<QGlyphRun> glyphs = WrappedTextLayout::measureLine(elided, item.font).glyphs;
    return {std::move(elided), std::move(glyphs)};
}

} // namespace

FollowCardLayout FollowCardLayout::compute(const Input& input)
{
    FollowCardLayout result;

    // Row one, in drawing order: word, phonetic, inline meaning.
    Item word = measured(input.word, input.wordFont);
    std::optional<Item> phonetic;
    if (!input.bracketedPhonetic.isEmpty()) {
        phonetic = measured(input.bracketedPhonetic, input.phoneticFont);
    }
    std::optional<Item> inlineMeaning;
    if (input.mode == FloatingDisplayMode::single && !input.meaning.isEmpty()) {
        inlineMeaning = measured(input.meaning, input.meaningFont);
    }
    const bool showsMeaningRow = input.mode == FloatingDisplayMode::twoLine && !input.meaning.isEmpty();

    const int rowOneItems = 1 + (phonetic ? 1 : 0) + (inlineMeaning ? 1 : 0);
    // Spacing falls only between items, so a word plus a phonetic adds one gap of 8.
    const double rowOneSpacing = itemSpacing * (rowOneItems - 1);
    const double rowOneIdeal
        = word.width + (phonetic ? phonetic->width : 0) + (inlineMeaning ? inlineMeaning->width : 0) + rowOneSpacing;

    // Width: a fixed width, or the content's own, inside 80...640.
    double cardWidth;
    // A non-finite width falls through to the content-driven path. Content width comes from the
    // unclamped width: 700 gives 676, while the card is clamped to 640.
    if (input.multilineWidth && std::isfinite(*input.multilineWidth)) {
        result.contentWidth = std::max(*input.multilineWidth - 2 * horizontalPadding, 0.0);
        cardWidth = std::clamp(*input.multilineWidth, minimumWidth, maximumWidth);
    } else {
        double idealContent = rowOneIdeal;
        if (showsMeaningRow) {
            idealContent
                = std::max(idealContent, WrappedTextLayout::measureLine(input.meaning, input.meaningFont).width);
        }
        // For example, an ideal content of 206 gives a card of 230 and a content width of 206; an
        // ideal of 700 gives a card of 640 and a content width of 616.
        cardWidth = std::clamp(idealContent + 2 * horizontalPadding, minimumWidth, maximumWidth);
        result.contentWidth = std::min(idealContent, cardWidth - 2 * horizontalPadding);
    }

    // Space of row one by priority: the inline meaning gives way first, then the phonetic,
    // the word last.
    double excess = rowOneIdeal - result.contentWidth;
    // With an ideal of 700 and a content width of 616, the excess is 84, so an inline meaning of
    // 100 keeps 16. An item can shrink to 0, and the remaining excess passes to the next; the
    // spacing itself is never reduced.
    for (Item* item : {inlineMeaning ? &*inlineMeaning : nullptr, phonetic ? &*phonetic : nullptr, &word}) {
        if (excess <= 0) {
            break;
        }
        if (item == nullptr) {
            continue;
        }
        const double taken = std::min(excess, item->width);
        item->width -= taken;
        excess -= taken;
    }

    // Row one, centred vertically on its tallest item.
    double rowOneHeight = word.metrics.height();
    for (const auto* item : {phonetic ? &*phonetic : nullptr, inlineMeaning ? &*inlineMeaning : nullptr}) {
        if (item != nullptr) {
            rowOneHeight = std::max(rowOneHeight, item->metrics.height());
        }
    }
    double x = horizontalPadding;
    const auto place = [&](const Item& item) {
        const double top = verticalPadding + (rowOneHeight - item.metrics.height()) / 2;
        auto [shownText, glyphs] = shown(item);
        Text text{std::move(shownText), QRectF(x, top, item.width, item.metrics.height()), top + item.metrics.ascent,
            std::move(glyphs)};
        // x advances by the granted width plus spacing, so an item shrunk to 0 still takes its
        // gap.
        x += item.width + itemSpacing;
        return text;
    };
    result.word = place(word);
    if (phonetic) {
        result.phonetic = place(*phonetic);
    }
    if (inlineMeaning) {
        result.inlineMeaning = place(*inlineMeaning);
    }

    double contentHeight = rowOneHeight;
    if (showsMeaningRow) {
        const double top = verticalPadding + rowOneHeight + rowSpacing;
        result.meaningLines
            = WrappedTextLayout(input.meaning, input.meaningFont, std::max(result.contentWidth, 1.0), meaningLineLimit);
        result.meaningOrigin = QPointF(horizontalPadding, top);
        contentHeight += rowSpacing + result.meaningLines.height();
    }

    result.size = QSize(
        static_cast<int>(std::ceil(cardWidth)), static_cast<int>(std::ceil(contentHeight + 2 * verticalPadding)));
    return result;
}

} // namespace tovrin
