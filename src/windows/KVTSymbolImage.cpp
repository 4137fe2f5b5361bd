/*
 * Builds a fixed set of icon glyphs as filled `QPainterPath`s in a 24-unit design grid. Small
 * helpers turn strokes into fillable outlines and combine shapes with union and subtraction.
 * `path` maps a name to its builder, and `paint` scales and centres the glyph in a box before
 * filling it. Glyphs are rebuilt on every call; nothing is cached.
 */
#include "windows/KVTSymbolImage.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>

#include <algorithm>

namespace tovrin::KVTSymbolImage {

namespace {

// The outline of a stroke of `width` along `line`, as a fillable shape.
QPainterPath stroked(const QPainterPath& line, double width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    // Joins are always round, and callers choose the cap. `simplified` merges the stroke's
    // self-overlaps and uses odd-even fill, so crossings in the outline leave no holes.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    // Closing the polygon makes fills and boolean operations treat it as a closed area.
    path.closeSubpath();
    return path;
}

QPainterPath window()
{
    QPainterPath frame;
    // The frame spans x 3–21 and its 2-wide stroke covers x 2–4 and 20–22. The title bar's
    // flat-capped ends at 3.5 and 20.5 stay inside that stroke.
    frame.addRoundedRect(QRectF(3, 4.5, 18, 15), 3, 3);
    QPainterPath titleBar;
    titleBar.moveTo(3.5, 9);
    titleBar.lineTo(20.5, 9);
    return stroked(frame, 2).united(stroked(titleBar, 2, Qt::FlatCap));
}

QPainterPath backward()
{
    // Both triangles touch at x 12, so their union is one connected shape.
    return polygon({{12, 6}, {12, 18}, {2.5, 12}}).united(polygon({{21.5, 6}, {21.5, 18}, {12, 12}}));
}

QPainterPath forward()
{
    return polygon({{2.5, 6}, {12, 12}, {2.5, 18}}).united(polygon({{12, 6}, {21.5, 12}, {12, 18}}));
}

QPainterPath play()
{
    return polygon({{6.5, 4}, {20, 12}, {6.5, 20}});
}

QPainterPath pause()
{
    QPainterPath path;
    // Two 4-wide bars with a 4-unit gap between them, from x 10 to 14.
    path.addRoundedRect(QRectF(6, 4.5, 4, 15), 1, 1);
    path.addRoundedRect(QRectF(14, 4.5, 4, 15), 1, 1);
    return path;
}

QPainterPath eye()
{
    QPainterPath path;
    // Odd-even fill: inside the almond only is filled, between the two circles is a hole, and
    // inside the 2.5 circle is filled again, which gives a ring gap around a pupil.
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(1, 12);
    path.cubicTo(4.5, 6, 8, 4.5, 12, 4.5);
    path.cubicTo(16, 4.5, 19.5, 6, 23, 12);
    path.cubicTo(19.5, 18, 16, 19.5, 12, 19.5);
    path.cubicTo(8, 19.5, 4.5, 18, 1, 12);
    path.closeSubpath();
    path.addEllipse(QPointF(12, 12), 5, 5);
    path.addEllipse(QPointF(12, 12), 2.5, 2.5);
    return path;
}

QPainterPath eyeSlash()
{
    QPainterPath slash;
    slash.moveTo(3.5, 3);
    slash.lineTo(20.5, 21);
    // The 5-wide cut around a 2-wide slash leaves 1.5 units of clearance on each side of the
    // slash.
    QPainterPath gap = stroked(slash, 5);
    QPainterPath open = eye().simplified().subtracted(gap);
    return open.united(stroked(slash, 2));
}

QPainterPath magnifier()
{
    QPainterPath lens;
    // The handle starts at (15,15), about 7.07 from the lens centre and inside the ring's outer
    // edge at 6.5 + 1.1. The two shapes overlap, so the union joins them.
    lens.addEllipse(QPointF(10, 10), 6.5, 6.5);
    QPainterPath handle;
    handle.moveTo(15, 15);
    handle.lineTo(21, 21);
    return stroked(lens, 2.2).united(stroked(handle, 3));
}

QPainterPath speaker()
{
    QPainterPath body = polygon({{2, 9}, {6, 9}, {11.5, 4.5}, {11.5, 19.5}, {6, 15}, {2, 15}});
    QPainterPath waves;
    for (double radius : {4.5, 8.5}) {
        QPainterPath arc;
        // The box is centred on (11.5,12), the body's right edge and vertical middle. Starting at
        // 45° and sweeping -90° clockwise draws an arc that faces right.
        const QRectF box(11.5 - radius, 12 - radius, 2 * radius, 2 * radius);
        arc.arcMoveTo(box, 45);
        arc.arcTo(box, 45, -90);
        waves = waves.united(stroked(arc, 1.8));
    }
    return body.united(waves);
}

} // namespace

QStringList names()
{
    // Must list the same names that `path` recognises.
    return {"macwindow", "backward.fill", "play.fill", "pause.fill", "forward.fill", "eye.fill", "eye.slash.fill",
        "magnifyingglass", "speaker.wave.2"};
}

QPainterPath path(QStringView name)
{
    // Names match exactly and case-sensitively. Anything else returns an empty path, which `paint`
    // skips.
    if (name == u"macwindow") {
        return window();
    }
    if (name == u"backward.fill") {
        return backward();
    }
    if (name == u"play.fill") {
        return play();
    }
    if (name == u"pause.fill") {
        return pause();
    }
    if (name == u"forward.fill") {
        return forward();
    }
    if (name == u"eye.fill") {
        return eye();
    }
    if (name == u"eye.slash.fill") {
        return eyeSlash();
    }
    if (name == u"magnifyingglass") {
        return magnifier();
    }
    if (name == u"speaker.wave.2") {
        return speaker();
    }
    return {};
}

void paint(QPainter& painter, QStringView name, const QRectF& box, const QColor& color)
{
    const QPainterPath glyph = path(name);
    if (glyph.isEmpty() || box.isEmpty()) {
        return;
    }
    // The shorter side sets the scale, for example a 48×32 box gives 32/24 ≈ 1.33. The transforms
    // apply to points in reverse order: shift by -12, then scale, then move to the centre, so the
    // grid's middle lands on the box's centre.
    const double scale = std::min(box.width(), box.height()) / designSize;
    // Saving and restoring leaves the caller's painter state unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-designSize / 2, -designSize / 2);
    // With no pen the glyph is only filled, so its outline does not grow with the scale.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(glyph);
    painter.restore();
}

} // namespace tovrin::KVTSymbolImage
