/*
 * Records stroke geometry as plain point lists and splits it on demand into segments for a pen and
 * dots for zero-length subpaths, so that `outline` can cover both with one round-capped shape.
 */
#include "capture/screenshot/model/CaptureStrokePath.h"

#include "capture/screenshot/model/EditorRect.h"

#include <QPainterPathStroker>

#include <algorithm>

namespace tovrin {

bool CaptureStrokePath::Subpath::isDot() const
{
    // A subpath of one point is a dot, as is a closed rectangle whose four corners coincide.
    return std::all_of(points.begin(), points.end(), [this](const QPointF& point) { return point == points.front(); });
}

void CaptureStrokePath::moveTo(QPointF point)
{
    subpaths_.push_back({{point}, false});
}

void CaptureStrokePath::lineTo(QPointF point)
{
    // Even with no subpath yet, the result is a one-point subpath, which keeps `points` non-empty.
    if (subpaths_.empty()) {
        moveTo(point);
        return;
    }
    subpaths_.back().points.push_back(point);
}

void CaptureStrokePath::closeSubpath()
{
    if (!subpaths_.empty()) {
        subpaths_.back().closed = true;
    }
}

QRectF CaptureStrokePath::boundingRect() const
{
    if (subpaths_.empty()) {
        return {};
    }
    // Seeding with a real point rather than (0, 0) keeps the origin out of the bounds of a path
    // that lies far from it.
    const QPointF first = subpaths_.front().points.front();
    double x0 = first.x(), y0 = first.y(), x1 = first.x(), y1 = first.y();
    for (const Subpath& subpath : subpaths_) {
        for (const QPointF& point : subpath.points) {
            x0 = std::min(x0, point.x());
            y0 = std::min(y0, point.y());
            x1 = std::max(x1, point.x());
            y1 = std::max(y1, point.y());
        }
    }
    return editor::fromEdges(x0, y0, x1, y1);
}

QPainterPath CaptureStrokePath::linePath() const
{
    QPainterPath path;
    for (const Subpath& subpath : subpaths_) {
        // Skipped here; `outline` draws these as discs instead.
        if (subpath.isDot()) {
            continue;
        }
        path.moveTo(subpath.points.front());
        for (auto it = subpath.points.begin() + 1; it != subpath.points.end(); ++it) {
            path.lineTo(*it);
        }
        if (subpath.closed) {
            path.closeSubpath();
        }
    }
    return path;
}

std::vector<QPointF> CaptureStrokePath::dots() const
{
    std::vector<QPointF> points;
    for (const Subpath& subpath : subpaths_) {
        if (subpath.isDot()) {
            points.push_back(subpath.points.front());
        }
    }
    return points;
}

QPainterPath CaptureStrokePath::outline(double width) const
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    QPainterPath area = stroker.createStroke(linePath());
    for (const QPointF& dot : dots()) {
        // Radius is half the width, matching a round cap: a width of 6 gives a disc of diameter 6.
        area.addEllipse(dot, width / 2, width / 2);
    }
    // Non-zero winding makes overlapping discs and stroke parts fill as one area instead of
    // cancelling into holes.
    area.setFillRule(Qt::WindingFill);
    return area;
}

} // namespace tovrin
