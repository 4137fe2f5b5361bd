/*
 * Stateless rectangle arithmetic for the capture editor, in a space whose y grows upwards.
 * `initialSelection` sizes a first selection around a gesture and passes it through `clamp`.
 * `handle` maps a pointer to one of the eight grab handles through `handlePoint`. `resized` moves
 * the edges that a handle names, using the `moves…Edge` helpers.
 */
#include "capture/screenshot/CaptureGeometry.h"

#include "capture/screenshot/model/EditorRect.h"

#include <algorithm>
#include <cmath>

namespace tovrin {

using namespace editor;

QRectF CaptureGeometry::clamp(const QRectF& rect, const QRectF& bounds)
{
    // Both rectangles are read standardised, size and position alike.
    const double boundsWidth = maxX(bounds) - minX(bounds);
    const double boundsHeight = maxY(bounds) - minY(bounds);
    // Each side is floored at zero and then capped at the bounds, so a rect longer than the bounds
    // comes out exactly as long as they are.
    const double width = std::min(boundsWidth, std::max(maxX(rect) - minX(rect), 0.0));
    const double height = std::min(boundsHeight, std::max(maxY(rect) - minY(rect), 0.0));
    // The lower limit keeps the near edge inside and the upper one keeps the far edge inside; the
    // upper one wins when both bind. Example: bounds 0..100 and a rect at 90 with width 30 give x
    // = min(70, 90) = 70.
    const double x = std::min(maxX(bounds) - width, std::max(minX(rect), minX(bounds)));
    const double y = std::min(maxY(bounds) - height, std::max(minY(rect), minY(bounds)));
    return QRectF(x, y, width, height);
}

QRectF CaptureGeometry::initialSelection(
    const QRectF& gesture, const QRectF& screen, KVTCaptureInitialSelectionStyle style)
{
    const bool circle = style == KVTCaptureInitialSelectionStyle::circle;
    const double widthMargin = circle ? 24 : 48;
    const double heightMargin = circle ? 24 : 64;
    const double minimumWidth = circle ? minimumSize : 240;
    const double minimumHeight = circle ? minimumSize : 140;

    const double width = std::min(std::max(minimumWidth, gesture.width() + widthMargin), screen.width());
    const double height = std::min(std::max(minimumHeight, gesture.height() + heightMargin), screen.height());
    // Taking off the screen's origin lets the clamp below work against a screen at (0, 0).
    // Example, rectangle style: a 100 by 50 gesture centred at (250, 325) on a 1440 by 900 screen
    // at the origin gives 240 by 140 (the minimums beat 148 by 114), x = 130 and y = 255.
    const double x = midX(gesture) - minX(screen) - width / 2;
    const double y = midY(gesture) - minY(screen) - height / 2;
    return clamp(QRectF(x, y, width, height), QRectF(0, 0, screen.width(), screen.height()));
}

std::optional<CaptureHandle> CaptureGeometry::handle(const QPointF& p, const QRectF& s)
{
    const double t = resizeTolerance;
    if (!contains(grown(s, t), p)) {
        return std::nullopt;
    }
    // Corners are tried first, so a point near a corner grabs the corner rather than either of its
    // edges.
    for (const CaptureHandle corner :
        {CaptureHandle::topLeft, CaptureHandle::topRight, CaptureHandle::bottomLeft, CaptureHandle::bottomRight}) {
        const QPointF c = handlePoint(corner, s);
        if (std::abs(p.x() - c.x()) <= t && std::abs(p.y() - c.y()) <= t) {
            return corner;
        }
    }
    // Each edge test checks one coordinate only and relies on the grown-rectangle test above. Left
    // is tried before right, and bottom (minimum y) before top.
    if (std::abs(p.x() - minX(s)) <= t) {
        return CaptureHandle::left;
    }
    if (std::abs(p.x() - maxX(s)) <= t) {
        return CaptureHandle::right;
    }
    if (std::abs(p.y() - minY(s)) <= t) {
        return CaptureHandle::bottom;
    }
    if (std::abs(p.y() - maxY(s)) <= t) {
        return CaptureHandle::top;
    }
    return std::nullopt;
}

QRectF CaptureGeometry::resized(const QRectF& s, CaptureHandle h, const QPointF& delta, const QRectF& bounds)
{
    const double m = minimumSize;
    double x0 = minX(s);
    double x1 = maxX(s);
    double y0 = minY(s);
    double y1 = maxY(s);
    if (movesLeftEdge(h)) {
        // Computed from the edges of `s`: the left edge stays at least m left of the right edge,
        // then the bounds win. Example: x 100..200 dragged by +90 gives min(176, 190) = 176.
        x0 = std::max(minX(bounds), std::min(maxX(s) - m, minX(s) + delta.x()));
    }
    if (movesRightEdge(h)) {
        // Measured from the new x0, so only the bounds can make the width less than m.
        x1 = std::min(maxX(bounds), std::max(x0 + m, maxX(s) + delta.x()));
    }
    if (movesBottomEdge(h)) {
        y0 = std::max(minY(bounds), std::min(maxY(s) - m, minY(s) + delta.y()));
    }
    if (movesTopEdge(h)) {
        y1 = std::min(maxY(bounds), std::max(y0 + m, maxY(s) + delta.y()));
    }
    return fromEdges(x0, y0, x1, y1);
}

} // namespace tovrin
