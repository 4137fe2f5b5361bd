#pragma once

#include <QPointF>
#include <QRectF>

#include <algorithm>

// Rectangles of the editor space: points, origin at the bottom left of the captured screen, y
// upwards. A QRectF here keeps (x, y) as one corner and (width, height) as the extent; these
// helpers read it as the editor does, so "maximum y" is the top edge on screen. A negative
// extent is read as its standardised rectangle.
namespace tovrin::editor {

inline double minX(const QRectF& r)
{
    return std::min(r.x(), r.x() + r.width());
}
inline double maxX(const QRectF& r)
{
    return std::max(r.x(), r.x() + r.width());
}
inline double minY(const QRectF& r)
{
    return std::min(r.y(), r.y() + r.height());
}
inline double maxY(const QRectF& r)
{
    return std::max(r.y(), r.y() + r.height());
}
inline double midX(const QRectF& r)
{
    return (minX(r) + maxX(r)) / 2;
}
inline double midY(const QRectF& r)
{
    return (minY(r) + maxY(r)) / 2;
}

// The rectangle spanning four edge values.
inline QRectF fromEdges(double minimumX, double minimumY, double maximumX, double maximumY)
{
    return QRectF(minimumX, minimumY, maximumX - minimumX, maximumY - minimumY);
}

// The standardised rectangle spanned by two points: origin at the smaller coordinates,
// absolute width and height.
inline QRectF spanned(const QPointF& a, const QPointF& b)
{
    return fromEdges(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y()));
}

// Whether `p` lies inside `r`, its minimum edges included and its maximum edges not; a
// rectangle without width or height contains nothing.
inline bool contains(const QRectF& r, const QPointF& p)
{
    return p.x() >= minX(r) && p.x() < maxX(r) && p.y() >= minY(r) && p.y() < maxY(r);
}

// `r` grown by `d` on every side (shrunk for a negative `d`).
inline QRectF grown(const QRectF& r, double d)
{
    return fromEdges(minX(r) - d, minY(r) - d, maxX(r) + d, maxY(r) + d);
}

// The overlap of two rectangles; an empty rectangle (width or height 0) when they do not
// overlap.
inline QRectF intersection(const QRectF& a, const QRectF& b)
{
    const double x0 = std::max(minX(a), minX(b));
    const double y0 = std::max(minY(a), minY(b));
    const double x1 = std::min(maxX(a), maxX(b));
    const double y1 = std::min(maxY(a), maxY(b));
    if (x1 <= x0 || y1 <= y0) {
        return QRectF(x0, y0, 0, 0);
    }
    return fromEdges(x0, y0, x1, y1);
}

// Whether the rectangle has no area.
inline bool isEmpty(const QRectF& r)
{
    return r.width() == 0 || r.height() == 0;
}

} // namespace tovrin::editor
