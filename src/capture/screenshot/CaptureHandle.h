#pragma once

#include <QPointF>
#include <QRectF>

#include <array>

namespace tovrin {

// The eight handles of the selection, named as the editor sees them (y upwards, so `top` is
// the edge of maximum y).
enum class CaptureHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

// Every handle, in the order they are visited.
inline constexpr std::array<CaptureHandle, 8> allCaptureHandles{CaptureHandle::topLeft, CaptureHandle::top,
    CaptureHandle::topRight, CaptureHandle::right, CaptureHandle::bottomRight, CaptureHandle::bottom,
    CaptureHandle::bottomLeft, CaptureHandle::left};

// The point of `selection` that `handle` stands for: a corner or the middle of an edge.
QPointF handlePoint(CaptureHandle handle, const QRectF& selection);

// Whether the handle moves the left, right, bottom or top edge.
bool movesLeftEdge(CaptureHandle handle);
bool movesRightEdge(CaptureHandle handle);
bool movesBottomEdge(CaptureHandle handle);
bool movesTopEdge(CaptureHandle handle);

} // namespace tovrin
