/*
 * Hit tests and resize arithmetic for borderless windows, done on plain geometry structs. at sorts
 * a point into edge bits, and resized applies a drag of those bits to a frame.
 */
#include "windows/KVTPanelEdges.h"

#include <algorithm>

namespace tovrin {

KVTPanelEdges KVTPanelEdges::at(const PanelPoint& point, const PanelRect& rect, bool flipped) noexcept
{
    if (!rect.contains(point)) {
        return {};
    }
    const double x = point.x - rect.x;
    const double y = point.y - rect.y;
    const bool cornerColumn = x < cornerInset || x > rect.width - cornerInset;
    const bool cornerRow = y < cornerInset || y > rect.height - cornerInset;
    // Example: in a 100 × 80 rect, (20, 10) lies in a corner square, so d is 24 and gives left
    // plus the y edge. (5, 50) does not, so d is 14 and gives left only.
    const double d = cornerColumn && cornerRow ? cornerInset : edgeInset;

    KVTPanelEdges edges;
    if (x < d) {
        edges.rawValue |= left;
    }
    if (x > rect.width - d) {
        edges.rawValue |= right;
    }
    if (y < d) {
        edges.rawValue |= flipped ? top : bottom;
    }
    if (y > rect.height - d) {
        edges.rawValue |= flipped ? bottom : top;
    }
    return edges;
}

PanelRect KVTPanelEdges::resized(
    const PanelRect& frame, const PanelPoint& delta, const PanelSize& minimum, const PanelSize& maximum) const noexcept
{
    PanelRect result = frame;
    if (intersects(left | right)) {
        double width = intersects(left) ? frame.width - delta.x : frame.width + delta.x;
        width = std::min(std::max(width, minimum.width), maximum.width);
        result.width = width;
        if (intersects(left)) {
            // Example: x 100, width 200, left dragged by +30 gives width 170 and x 130, keeping
            // the right edge at 300.
            result.x = frame.maxX() - width;
        }
    }
    if (intersects(bottom | top)) {
        double height = intersects(bottom) ? frame.height - delta.y : frame.height + delta.y;
        height = std::min(std::max(height, minimum.height), maximum.height);
        result.height = height;
        if (intersects(bottom)) {
            result.y = frame.maxY() - height;
        }
    }
    return result;
}

} // namespace tovrin
