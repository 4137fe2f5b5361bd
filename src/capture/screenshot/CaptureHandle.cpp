/*
 * Maps each of the eight selection handles to its anchor point and to the edges it drags, in the
 * editor's y-up space; `CaptureGeometry` uses these both to hit-test and to resize.
 */
#include "capture/screenshot/CaptureHandle.h"

#include "capture/screenshot/model/EditorRect.h"

namespace tovrin {

using namespace editor;

QPointF handlePoint(CaptureHandle handle, const QRectF& s)
{
    switch (handle) {
    case CaptureHandle::topLeft:
        // Top means maximum y here, because the editor's y grows upwards.
        return {minX(s), maxY(s)};
    case CaptureHandle::top:
        return {midX(s), maxY(s)};
    case CaptureHandle::topRight:
        return {maxX(s), maxY(s)};
    case CaptureHandle::right:
        return {maxX(s), midY(s)};
    case CaptureHandle::bottomRight:
        return {maxX(s), minY(s)};
    case CaptureHandle::bottom:
        return {midX(s), minY(s)};
    case CaptureHandle::bottomLeft:
        return {minX(s), minY(s)};
    case CaptureHandle::left:
        return {minX(s), midY(s)};
    }
    // Reached only for a value outside the enumerators, which falls back to the bottom-left
    // corner.
    return {minX(s), minY(s)};
}

bool movesLeftEdge(CaptureHandle h)
{
    // A corner handle passes two of these four tests and a middle handle passes one, so a resize
    // moves one or two edges.
    return h == CaptureHandle::left || h == CaptureHandle::topLeft || h == CaptureHandle::bottomLeft;
}

bool movesRightEdge(CaptureHandle h)
{
    return h == CaptureHandle::right || h == CaptureHandle::topRight || h == CaptureHandle::bottomRight;
}

bool movesBottomEdge(CaptureHandle h)
{
    return h == CaptureHandle::bottom || h == CaptureHandle::bottomLeft || h == CaptureHandle::bottomRight;
}

bool movesTopEdge(CaptureHandle h)
{
    return h == CaptureHandle::top || h == CaptureHandle::topLeft || h == CaptureHandle::topRight;
}

} // namespace tovrin
