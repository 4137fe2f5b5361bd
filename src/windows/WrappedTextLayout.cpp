/*
 * Lays out text once into wrapped lines at a given width, keeping each line's text, top, ascent,
 * width and glyph runs, so that measuring and drawing reuse the result without a second layout.
 * When the line limit is reached before the text ends, the remaining text is flattened onto the
 * last line and elided from a separate single-line layout. Drawing only paints the stored glyph
 * runs, each at its line's glyph origin.
 */
#include "windows/WrappedTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace tovrin {

namespace {

// Line breaks that QTextLayout honours.
QString withLineSeparators(QString text)
{
    // The \r\n pair is replaced first, so that one such break becomes one separator rather than
    // two.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QChar('\r'), QChar::LineSeparator);
    text.replace(QChar('\n'), QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    return text;
}

QString withoutTrailingBreak(QString text)
{
    while (!text.isEmpty() && (text.back() == QChar::LineSeparator || text.back().isSpace())) {
        text.chop(1);
    }
    return text;
}

} // namespace

WrappedTextLayout::WrappedTextLayout(const QString& text, const QFont& font, double width, int maximumLines)
{
    if (text.isEmpty()) {
        return;
    }
    // A zero or negative width still gives each line a positive width to break at.
    width = std::max(width, 1.0);
    const QString prepared = withLineSeparators(text);

    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double top = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, top));
        const qsizetype start = line.textStart();
        const qsizetype end = start + line.textLength();
        // lastAllowed holds on the maximumLines-th line, and a limit of 0 or less means no limit;
        // for example, a limit of 2 makes the second line the last, so the loop ends there.
        const bool lastAllowed = maximumLines > 0 && lines_.size() + 1 == maximumLines;
        Line shown;
        shown.top = top;
        shown.ascent = line.ascent();
        if (lastAllowed && end < prepared.size()) {
            // The rest of the text on one line, cut at the tail.
            const QString rest = singleLine(prepared.mid(start));
            shown.text = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            LineMetrics elided = measureLine(shown.text, font);
            shown.width = std::min(elided.width, width);
            shown.glyphs = std::move(elided.glyphs);
            // The elided glyphs come from a layout whose baseline sits at elided.ascent; shifting
            // by the difference puts that baseline on the wrapped line's baseline.
            shown.glyphOrigin = QPointF(0, top + line.ascent() - elided.ascent);
            truncated_ = true;
        } else {
            // The stored text drops the break and spaces that end the line, and the width never
            // exceeds the wrap width.
            shown.text = withoutTrailingBreak(prepared.mid(start, end - start));
            shown.width = std::min(line.naturalTextWidth(), width);
        }
        lines_.append(shown);
        top += line.height();
        if (lastAllowed) {
            break;
        }
    }
    layout.endLayout();
    for (qsizetype index = 0; index < lines_.size(); ++index) {
        // Glyph runs of the shared layout are read after endLayout, once every line is placed; the
        // elided line already has its own.
        if (lines_[index].glyphs.isEmpty() && !lines_[index].text.isEmpty()) {
            lines_[index].glyphs = layout.lineAt(static_cast<int>(index)).glyphRuns();
        }
    }
    height_ = top;
}

double WrappedTextLayout::naturalWidth() const noexcept
{
    double widest = 0;
    for (const Line& line : lines_) {
        widest = std::max(widest, line.width);
    }
    return widest;
}

void WrappedTextLayout::draw(QPainter& painter, const QPointF& origin) const
{
    for (const Line& line : lines_) {
        drawGlyphs(painter, origin + line.glyphOrigin, line.glyphs);
    }
}

void WrappedTextLayout::drawGlyphs(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& glyphs)
{
    for (const QGlyphRun& run : glyphs) {
        painter.drawGlyphRun(origin, run);
    }
}

WrappedTextLayout::LineMetrics WrappedTextLayout::measureLine(const QString& text, const QFont& font)
{
    // An empty text still reports the font's ascent and descent, so an elided empty line stays
    // aligned.
    if (text.isEmpty()) {
        const QFontMetricsF metrics(font);
        return {0, metrics.ascent(), metrics.descent(), {}};
    }
    QTextLayout layout(singleLine(text), font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // No wrapping and a very wide line keep the whole text on a single line.
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    return {line.naturalTextWidth(), line.ascent(), line.descent(), line.glyphRuns()};
}

QString WrappedTextLayout::singleLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar breakCharacter :
        {QChar('\n'), QChar('\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
        text.replace(breakCharacter, QChar(' '));
    }
    return text;
}

} // namespace tovrin
