#pragma once

#include "capture/screenshot/CaptureHandle.h"
#include "capture/screenshot/KVTCaptureInitialSelectionStyle.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace tovrin {

// Rectangle rules of the editor, in editor space (points, y upwards): the first selection,
// keeping rectangles inside bounds, which handle a point grabs, and resizing by a handle.
class CaptureGeometry {
public:
    // The smallest side a resize leaves, and the smallest first selection of a circle.
    static constexpr double minimumSize = 24;
    // How far from a corner or an edge a point still grabs it.
    static constexpr double resizeTolerance = 10;

    // `rect` moved inside `bounds`, keeping its size where it fits; a side longer than the
    // bounds shrinks to them. A negative extent of either is read as its standardised
    // rectangle; the answer is standardised.
    static QRectF clamp(const QRectF& rect, const QRectF& bounds);

    // The first selection, from the gesture's bounding rectangle and the screen's frame (both
    // in one y-up space): the gesture grown by a margin, at least a minimum size, at most the
    // screen, centred on the gesture and kept on the screen. The answer is relative to the
    // screen's origin.
    static QRectF initialSelection(const QRectF& gesture, const QRectF& screen, KVTCaptureInitialSelectionStyle style);

    // The handle that `point` grabs: a corner within `resizeTolerance` in both directions,
    // else an edge within `resizeTolerance` along its whole length; none outside the
    // selection grown by the tolerance or farther than that from every edge.
    static std::optional<CaptureHandle> handle(const QPointF& point, const QRectF& selection);

    // `selection` (as it was when the drag began) with the edges of `handle` moved by `delta`
    // (the pointer's offset since then). The opposite side never moves, no side becomes
    // shorter than `minimumSize`, and the bounds win over the minimum size.
    static QRectF resized(const QRectF& selection, CaptureHandle handle, const QPointF& delta, const QRectF& bounds);
};

} // namespace tovrin
