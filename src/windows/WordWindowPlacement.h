#pragma once

#include "model/AppSettings.h"
#include "windows/FloatingWindowPlacement.h"
#include "windows/KVTPanelEdges.h"
#include "windows/WordWindowScreen.h"

#include <optional>
#include <span>
#include <string>

namespace tovrin {

// Where the two word windows stand and how big they are, as plain arithmetic over screen
// descriptions (screen coordinates, y upwards; every origin is a frame's bottom-left corner).
// The controller feeds it the current screens and frames and applies the results.
struct WordWindowPlacement {
    // The compact bar: its minimum, maximum and only size.
    static constexpr PanelSize compactSize{177, 32};
    // The expanded window without a usable saved size, and its smallest size.
    static constexpr PanelSize expandedDefaultSize{280, 160};
    static constexpr PanelSize expandedMinimumSize{177, 112};
    // The expanded window's maximum when no visible frame is known.
    static constexpr PanelSize maximumWithoutScreen{2560, 1440};
    // The follow card's fitted width range and least height.
    static constexpr double followCardMinimumWidth = 80;
    static constexpr double followCardMaximumWidth = 640;
    static constexpr double followCardMinimumHeight = 36;
    // How far the card keeps from the pointer when it flips to the pointer's other side.
    static constexpr double flipGap = 16;
    // The floating window's default distance from the top and right edges of the visible frame.
    static constexpr double defaultInset = 40;

    // Screen choice; each answers none only when there is no screen at all.
    // The follow card: the first screen whose frame contains the pointer, else the main screen,
    // else the first.
    static const WordWindowScreen* screenForCursor(std::span<const WordWindowScreen> screens, PanelPoint cursor);
    // The saved place: the first screen whose identifier is `savedID` (when set), else the main
    // screen, else the first.
    static const WordWindowScreen* screenForSavedPlacement(
        std::span<const WordWindowScreen> screens, const std::optional<std::string>& savedID);
    // Publishing a frame: the first screen whose frame intersects it, else the main, else the first.
    static const WordWindowScreen* screenForFrame(std::span<const WordWindowScreen> screens, const PanelRect& frame);
    // Sizing the floating window: before its first placement the saved screen first; then as
    // screenForFrame.
    static const WordWindowScreen* screenForSizing(std::span<const WordWindowScreen> screens, bool hasBeenPlaced,
        const std::optional<std::string>& savedID, const PanelRect& frame);

    // The card's top-left corner `offsetX` right of and `offsetY` below the pointer.
    static PanelPoint followCardDesiredOrigin(PanelPoint cursor, PanelSize card, double offsetX, double offsetY);
    // The origin a panel of `size` takes for `desired`: without a visible frame the desired
    // origin; with a pointer, flipped to the pointer's left when it would cross the right edge and
    // above the pointer when it would fall below the bottom; then clamped into the visible frame.
    static PanelPoint fittedOrigin(PanelSize size, PanelPoint desired, const std::optional<PanelPoint>& cursor,
        const std::optional<PanelRect>& visibleFrame);
    // `origin` clamped so that a frame of `size` lies inside `visible`; a frame larger than the
    // visible frame is pinned to its left or bottom edge.
    static PanelPoint clampedOrigin(PanelPoint origin, PanelSize size, const PanelRect& visible);
    // The saved place of the floating window on a screen of visible frame `visible`: the saved
    // relative place when both relative values are set, else the saved origin, else 40 from the
    // top and right edges; clamped into the visible frame. Values that are not finite count as
    // not set.
    static PanelPoint savedOrDefaultOrigin(const AppSettings& settings, PanelSize window, const PanelRect& visible);
    // The placement of a window of `frame` on `screen`.
    static FloatingWindowPlacement placement(const PanelRect& frame, bool isExpanded, const WordWindowScreen& screen);
    // The expanded window's largest size: the visible frame (at least the minimum size), or
    // 2560 × 1440 without one.
    static PanelSize maximumSize(const std::optional<PanelRect>& visibleFrame);
    // The size the floating window takes in a layout: the compact size, or the saved expanded
    // size (when both values are set and finite, else 280 × 160) within the minimum and maximum.
    static PanelSize restoredFloatingSize(
        bool isExpanded, const AppSettings& settings, const std::optional<PanelRect>& visibleFrame);
    // The origin that keeps the top-right corner of `oldFrame` for a frame of `size`, clamped into
    // the visible frame when one is given.
    static PanelPoint topRightPreservingOrigin(
        const PanelRect& oldFrame, PanelSize size, const std::optional<PanelRect>& visibleFrame);
    // The follow card's size for the fitting size of its content: width within 80...640, height
    // at least 36.
    static PanelSize fittedFollowCardSize(PanelSize fitting);
};

} // namespace tovrin
