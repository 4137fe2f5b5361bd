#pragma once

#include "model/FloatingDisplayMode.h"
#include "windows/WrappedTextLayout.h"

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace tovrin {

// The geometry of the follow card, computed from its texts, fonts, layout and fixed width,
// without drawing: the card's size and where each text goes, already elided. The view sizes
// itself and paints from the same result.
//
// Row one holds the word, the bracketed phonetic and (single layout) the inline meaning,
// 8 apart and centred vertically; row two (two-line layout) the meaning on at most two lines,
// the second cut at its tail; the rows stand 3 apart inside padding of 12 left and right and
// 8 above and below. The card is `multilineWidth` wide when given, else as wide as its
// content, and always 80...640 wide. When the first row does not fit, the inline meaning
// gives way first, then the phonetic, the word last.
struct FollowCardLayout {
    struct Input {
        QString word;
        QString bracketedPhonetic; // empty: no phonetic label
        QString meaning;
        FloatingDisplayMode mode = FloatingDisplayMode::twoLine;
        std::optional<double> multilineWidth;
        QFont wordFont;
        QFont phoneticFont;
        QFont meaningFont;
    };

    // One text on one line: what to draw, its box (top-left origin, card coordinates), its
    // baseline and its glyphs (positioned from the box's top left).
    struct Text {
        QString text;
        QRectF rect;
        double baseline = 0;
        QList<QGlyphRun> glyphs;
    };

    static constexpr double horizontalPadding = 12;
    static constexpr double verticalPadding = 8;
    static constexpr double itemSpacing = 8;
    static constexpr double rowSpacing = 3;
    static constexpr double minimumWidth = 80;
    static constexpr double maximumWidth = 640;
    static constexpr int meaningLineLimit = 2;

    // The card's size, whole pixels (rounded up).
    QSize size;
    // The width the content is laid out in (the card's width less the padding, or the fixed
    // width less the padding).
    double contentWidth = 0;
    Text word;
    std::optional<Text> phonetic;
    std::optional<Text> inlineMeaning;
    // Row two: its top-left corner and lines; absent when the row is not shown.
    std::optional<QPointF> meaningOrigin;
    WrappedTextLayout meaningLines;

    static FollowCardLayout compute(const Input& input);
};

} // namespace tovrin
