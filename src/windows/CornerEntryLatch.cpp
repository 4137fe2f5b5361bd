#include "windows/CornerEntryLatch.h"

#include <cmath>

namespace tovrin {

bool CornerEntryLatch::consume(const std::optional<PanelPoint>& point, const std::optional<PanelRect>& frame) noexcept
{
    if (!point || !frame || !std::isfinite(point->x) || !std::isfinite(point->y) || !std::isfinite(frame->x)
        || !std::isfinite(frame->y) || !std::isfinite(frame->width) || !std::isfinite(frame->height)
        || !(frame->width > 0) || !(frame->height > 0)) {
        return false;
    }
    if (!screenFrame || *screenFrame != *frame) {
        screenFrame = *frame;
        entryRegion = {frame->x, frame->y, entrySide, entrySide};
        exitRegion = {entryRegion.x - exitMargin, entryRegion.y - exitMargin, entrySide + 2 * exitMargin,
            entrySide + 2 * exitMargin};
        armed = !exitRegion.contains(*point);
        return false;
    }
    if (!exitRegion.contains(*point)) {
        armed = true;
        return false;
    }
    if (armed && entryRegion.contains(*point)) {
        armed = false;
        return true;
    }
    return false;
}

} // namespace tovrin
