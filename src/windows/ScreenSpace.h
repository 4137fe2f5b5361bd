#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>

namespace tovrin {

// The one converter between Qt's global coordinates (y grows downwards from the top left of
// the virtual desktop) and screen coordinates (y grows upwards from the bottom left of the
// primary screen), in which the word windows keep their placements, pointer positions and
// resize frames. Nothing else converts between the two.
//
// A screen-space rectangle is a QRectF whose x() and y() are its bottom-left corner and whose
// height extends upwards; only x(), y(), width() and height() are meaningful for it.
class ScreenSpace {
public:
    // Conversion for a primary screen of geometry `primaryGeometry` (Qt global coordinates).
    explicit ScreenSpace(const QRect& primaryGeometry) noexcept;

    // Conversion for the primary screen of the running application; with no screen, a
    // primary screen at (0, 0) of height 0.
    static ScreenSpace current();

    // Qt global point → screen point: x − primary left, H − y.
    QPointF fromGlobal(const QPointF& global) const noexcept;
    // Screen point → Qt global point; the inverse of fromGlobal.
    QPointF toGlobal(const QPointF& screen) const noexcept;

    // Qt global rectangle (top-left origin) → screen rectangle (bottom-left origin, y = H −
    // (top + height)); the size is unchanged.
    QRectF fromGlobal(const QRectF& global) const noexcept;
    // Screen rectangle → Qt global rectangle; the inverse of fromGlobal.
    QRectF toGlobal(const QRectF& screen) const noexcept;

    // The primary screen's left edge and H, the global y of its bottom edge (top + height;
    // not QRect::bottom(), which is one pixel short).
    double primaryLeft() const noexcept { return primaryLeft_; }
    double primaryBottom() const noexcept { return primaryBottom_; }

private:
    double primaryLeft_;
    double primaryBottom_;
};

} // namespace tovrin
