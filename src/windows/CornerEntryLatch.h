#pragma once

#include "windows/KVTPanelEdges.h"

#include <optional>

namespace tovrin {

// Decides, one pointer sample at a time, when the pointer enters the bottom-left corner of the
// screen it is on (screen coordinates, y upwards, so the corner is the frame's minimum x and y).
// The entry square is 48 × 48 at the corner; the exit region is that square grown by 12 on every
// side. After a firing, or after arriving inside the exit region, the pointer must leave the
// exit region before the next entry counts. A plain value.
struct CornerEntryLatch {
    static constexpr double entrySide = 48;
    static constexpr double exitMargin = 12;

    std::optional<PanelRect> screenFrame;
    bool armed = false;

    // The entry square at the corner of the screen frame; empty before the first sample.
    PanelRect entryRegion() const noexcept;
    // The entry square grown by `exitMargin` on every side; empty before the first sample.
    PanelRect exitRegion() const noexcept;

    // Takes one sample on the screen of frame `frame`; true exactly when the pointer entered the
    // corner with it. Absent or non-finite points and absent, non-finite or empty frames change
    // nothing. The first sample on a screen (or after its frame changed) never fires.
    bool consume(const std::optional<PanelPoint>& point, const std::optional<PanelRect>& frame) noexcept;

    friend bool operator==(const CornerEntryLatch&, const CornerEntryLatch&) = default;
};

} // namespace tovrin
