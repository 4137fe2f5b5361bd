/*
 * Turns a stream of pointer samples into single corner-entry events: consume keeps the last screen
 * frame and an armed flag, and entryRegion and exitRegion derive both squares from that frame.
 */
#include "windows/CornerEntryLatch.h"

#include <cmath>

namespace tovrin {

PanelRect CornerEntryLatch::entryRegion() const noexcept
{
    if (!screenFrame) {
        return {};
    }
    return {screenFrame->x, screenFrame->y, entrySide, entrySide};
}

PanelRect CornerEntryLatch::exitRegion() const noexcept
{
    if (!screenFrame) {
        return {};
    }
    return {screenFrame->x - exitMargin, screenFrame->y - exitMargin, entrySide + 2 * exitMargin,
        entrySide + 2 * exitMargin};
}

bool CornerEntryLatch::consume(const std::optional<PanelPoint>& point, const std::optional<PanelRect>& frame) noexcept
{
    if (!point || !frame || !std::isfinite(point->x) || !std::isfinite(point->y) || !std::isfinite(frame->x)
        || !std::isfinite(frame->y) || !std::isfinite(frame->width) || !std::isfinite(frame->height)
        || !(frame->width > 0) || !(frame->height > 0)) {
        return false;
    }
    if (!screenFrame || *screenFrame != *frame) {
        screenFrame = *frame;
        // A new or changed frame arms only if the pointer is already outside the exit region, so
        // landing on a screen with the pointer in its corner does not fire.
        armed = !exitRegion().contains(*point);
        return false;
    }
    if (!exitRegion().contains(*point)) {
        armed = true;
        return false;
    }
    // Example: frame (0, 0, 1920, 1080) gives the exit square (-12, -12, 72, 72); a sample at
    // (100, 100) arms, then (10, 10) fires once and disarms.
    if (armed && entryRegion().contains(*point)) {
        armed = false;
        return true;
    }
    return false;
}

} // namespace tovrin
