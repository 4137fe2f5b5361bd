/*
 * Pure geometry for the follow card and the floating window in bottom-up screen coordinates:
 * choosing a screen, fitting an origin inside a visible frame, restoring a saved origin and size,
 * and recording a placement. Saved positions are kept both as absolute origins and as fractions of
 * the free space, and savedOrDefaultOrigin reverses the fractions that placement records. Most
 * origins end in clampedOrigin, so results stay inside the visible frame whenever one is known.
 */
#include "windows/WordWindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

bool intersects(const PanelRect& a, const PanelRect& b) noexcept
{
    // Strict comparisons and the size checks mean that touching edges and empty rectangles never
    // count as overlapping.
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.maxX() && b.x < a.maxX()
        && a.y < b.maxY() && b.y < a.maxY();
}

// A saved value that is not finite counts as not set.
std::optional<double> finite(const std::optional<double>& value) noexcept
{
    if (value && std::isfinite(*value)) {
        return value;
    }
    return std::nullopt;
}

const WordWindowScreen* mainOrFirst(std::span<const WordWindowScreen> screens) noexcept
{
    for (const WordWindowScreen& screen : screens) {
        if (screen.isMain) {
            return &screen;
        }
    }
    // Returns nullptr only for an empty span, which is the only way the screen choices below
    // answer none.
    return screens.empty() ? nullptr : &screens.front();
}

} // namespace

const WordWindowScreen* WordWindowPlacement::screenForCursor(
    std::span<const WordWindowScreen> screens, PanelPoint cursor)
{
    for (const WordWindowScreen& screen : screens) {
        if (screen.frame.contains(cursor)) {
            return &screen;
        }
    }
    return mainOrFirst(screens);
}

const WordWindowScreen* WordWindowPlacement::screenForSavedPlacement(
    std::span<const WordWindowScreen> screens, const std::optional<std::string>& savedID)
{
    if (savedID) {
        for (const WordWindowScreen& screen : screens) {
            if (screen.id == *savedID) {
                return &screen;
            }
        }
    }
    return mainOrFirst(screens);
}

const WordWindowScreen* WordWindowPlacement::screenForFrame(
    std::span<const WordWindowScreen> screens, const PanelRect& frame)
{
    for (const WordWindowScreen& screen : screens) {
        if (intersects(screen.frame, frame)) {
            return &screen;
        }
    }
    return mainOrFirst(screens);
}

const WordWindowScreen* WordWindowPlacement::screenForSizing(std::span<const WordWindowScreen> screens,
    bool hasBeenPlaced, const std::optional<std::string>& savedID, const PanelRect& frame)
{
    // The saved identifier only counts before the first placement; an unmatched identifier falls
    // through to the frame's screen, not straight to the main screen.
    if (!hasBeenPlaced && savedID) {
        for (const WordWindowScreen& screen : screens) {
            if (screen.id == *savedID) {
                return &screen;
            }
        }
    }
    return screenForFrame(screens, frame);
}

PanelPoint WordWindowPlacement::followCardDesiredOrigin(
    PanelPoint cursor, PanelSize card, double offsetX, double offsetY)
{
    // With y upwards, subtracting the card's height puts its top edge offsetY below the pointer;
    // for example, pointer (500, 400), a card 100 high and offsets of 12 give origin (512, 288).
    return {cursor.x + offsetX, cursor.y - card.height - offsetY};
}

PanelPoint WordWindowPlacement::fittedOrigin(PanelSize size, PanelPoint desired,
    const std::optional<PanelPoint>& cursor, const std::optional<PanelRect>& visibleFrame)
{
    if (!visibleFrame) {
        return desired;
    }
    PanelPoint origin = desired;
    if (cursor) {
        // For example, with visible maxX 1000, pointer x 900 and a card 200 wide at desired x 912,
        // the right edge 1112 passes the frame, so x becomes 900 − 200 − 16 = 684.
        if (visibleFrame->maxX() < desired.x + size.width) {
            origin.x = cursor->x - size.width - flipGap;
        }
        if (desired.y < visibleFrame->y) {
            origin.y = cursor->y + flipGap;
        }
    }
    return clampedOrigin(origin, size, *visibleFrame);
}

PanelPoint WordWindowPlacement::clampedOrigin(PanelPoint origin, PanelSize size, const PanelRect& visible)
{
    // The upper bound is the far edge minus the size, but never below the near edge; with visible
    // x 0 and width 1000, size 300 and origin 800 give min(800, 700) = 700, while size 1200 gives
    // x 0.
    return {std::min(std::max(origin.x, visible.x), std::max(visible.x, visible.maxX() - size.width)),
        std::min(std::max(origin.y, visible.y), std::max(visible.y, visible.maxY() - size.height))};
}

PanelPoint WordWindowPlacement::savedOrDefaultOrigin(
    const AppSettings& settings, PanelSize window, const PanelRect& visible)
{
    PanelPoint origin;
    const auto relativeX = finite(settings.meaningWindowRelativeX);
    const auto relativeY = finite(settings.meaningWindowRelativeY);
    if (relativeX && relativeY) {
        // Fractions of the free space, the inverse of placement; a window larger than the frame
        // has no free space and lands on the near edge.
        origin.x = visible.x + std::clamp(*relativeX, 0.0, 1.0) * std::max(visible.width - window.width, 0.0);
        origin.y = visible.y + std::clamp(*relativeY, 0.0, 1.0) * std::max(visible.height - window.height, 0.0);
    } else {
        origin.x = finite(settings.meaningWindowX).value_or(visible.maxX() - window.width - defaultInset);
        origin.y = finite(settings.meaningWindowY).value_or(visible.maxY() - window.height - defaultInset);
    }
    return clampedOrigin(origin, window, visible);
}

FloatingWindowPlacement WordWindowPlacement::placement(
    const PanelRect& frame, bool isExpanded, const WordWindowScreen& screen)
{
    const PanelRect& visible = screen.visibleFrame;
    // The floor of 1 avoids dividing by zero when the window fills the frame; for example, visible
    // x 0 and width 1000 with frame x 350 and width 300 give 350 / 700 = 0.5.
    const double freeWidth = std::max(visible.width - frame.width, 1.0);
    const double freeHeight = std::max(visible.height - frame.height, 1.0);
    return {{frame.x, frame.y}, {frame.width, frame.height}, isExpanded, screen.id,
        std::clamp((frame.x - visible.x) / freeWidth, 0.0, 1.0),
        std::clamp((frame.y - visible.y) / freeHeight, 0.0, 1.0)};
}

PanelSize WordWindowPlacement::maximumSize(const std::optional<PanelRect>& visibleFrame)
{
    if (!visibleFrame) {
        return maximumWithoutScreen;
    }
    return {std::max(visibleFrame->width, expandedMinimumSize.width),
        std::max(visibleFrame->height, expandedMinimumSize.height)};
}

PanelSize WordWindowPlacement::restoredFloatingSize(
    bool isExpanded, const AppSettings& settings, const std::optional<PanelRect>& visibleFrame)
{
    if (!isExpanded) {
        return compactSize;
    }
    PanelSize size = expandedDefaultSize;
    const auto width = finite(settings.floatingWindowExpandedWidth);
    const auto height = finite(settings.floatingWindowExpandedHeight);
    if (width && height) {
        size = {*width, *height};
    }
    const PanelSize maximum = maximumSize(visibleFrame);
    // Raising to the minimum and then capping at the maximum is consistent, because maximumSize
    // never goes below the minimum size.
    return {std::min(std::max(size.width, expandedMinimumSize.width), maximum.width),
        std::min(std::max(size.height, expandedMinimumSize.height), maximum.height)};
}

PanelPoint WordWindowPlacement::topRightPreservingOrigin(
    const PanelRect& oldFrame, PanelSize size, const std::optional<PanelRect>& visibleFrame)
{
    // For example, an old frame (100, 100, 300×200) has its top-right corner at (400, 300), so a
    // new size of 200×150 gives origin (200, 150).
    const PanelPoint origin{oldFrame.maxX() - size.width, oldFrame.maxY() - size.height};
    return visibleFrame ? clampedOrigin(origin, size, *visibleFrame) : origin;
}

PanelSize WordWindowPlacement::fittedFollowCardSize(PanelSize fitting)
{
    return {std::clamp(fitting.width, followCardMinimumWidth, followCardMaximumWidth),
        std::max(fitting.height, followCardMinimumHeight)};
}

} // namespace tovrin
