#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>

class QPainter;

namespace tovrin {

// A text broken into lines of a given width (at word boundaries, anywhere inside a word longer
// than the line), optionally limited to a number of lines with the last shown line elided at
// its tail. Line breaks in the text start new lines. The text is shaped once: drawing uses the
// glyphs the measurement produced.
class WrappedTextLayout {
public:
    struct Line {
        QString text; // what is drawn, elided when it is the last shown line of a cut text
        double top = 0;
        double ascent = 0; // from the line's top to its baseline
        double width = 0; // natural width of the drawn text
        QList<QGlyphRun> glyphs;
        QPointF glyphOrigin; // where the glyph positions count from, relative to the text's origin
    };

    // A text set on one line, fallback fonts included: its extent and its glyphs (positioned
    // from the line's top left, the baseline at `ascent`).
    struct LineMetrics {
        double width = 0;
        double ascent = 0;
        double descent = 0;
        QList<QGlyphRun> glyphs;
        double height() const noexcept { return ascent + descent; }
    };

    // No lines, height 0.
    WrappedTextLayout() = default;
    // Lays `text` out in `font` at `width` (at least 1). `maximumLines` 0 means no limit.
    WrappedTextLayout(const QString& text, const QFont& font, double width, int maximumLines = 0);

    const QList<Line>& lines() const noexcept { return lines_; }
    // Sum of the shown lines' heights.
    double height() const noexcept { return height_; }
    // The widest line's natural width.
    double naturalWidth() const noexcept;
    // Whether text was left out (the last shown line is elided).
    bool isTruncated() const noexcept { return truncated_; }

    // Draws the lines with `painter`'s pen, the first line's top at `origin`.
    void draw(QPainter& painter, const QPointF& origin) const;
    // Draws glyphs measured by measureLine, the line's top left at `origin`, with the pen.
    static void drawGlyphs(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& glyphs);

    // The metrics of `text` (line breaks read as spaces) on one unbroken line in `font`; an
    // empty text has the font's own ascent and descent and width 0.
    static LineMetrics measureLine(const QString& text, const QFont& font);

    // `text` with every line break turned into a space, for texts drawn on one line.
    static QString singleLine(QString text);

private:
    QList<Line> lines_;
    double height_ = 0;
    bool truncated_ = false;
};

} // namespace tovrin
