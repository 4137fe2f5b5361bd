#pragma once

namespace tovrin {

// A point, a movement or a size of the panel geometry (no toolkit types, so the rules below
// are plain arithmetic).
struct PanelPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const PanelPoint&, const PanelPoint&) = default;
};

struct PanelSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const PanelSize&, const PanelSize&) = default;
};

// A rectangle by its minimum corner (x, y) and its size.
struct PanelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const noexcept { return x + width; }
    double maxY() const noexcept { return y + height; }
    // Half-open: minimum ≤ value < maximum on both axes.
    bool contains(const PanelPoint& point) const noexcept
    {
        return point.x >= x && point.x < maxX() && point.y >= y && point.y < maxY();
    }
    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

// A set of window edges in screen terms (`top` is the upper edge on screen), and the geometry
// of the edge zones of a borderless resizable window and of a resize by those edges.
struct KVTPanelEdges {
    static constexpr int left = 1;
    static constexpr int right = 2;
    static constexpr int bottom = 4;
    static constexpr int top = 8;

    // Width of an edge zone and side of a corner square.
    static constexpr double edgeInset = 14;
    static constexpr double cornerInset = 24;

    int rawValue = 0;

    bool isEmpty() const noexcept { return rawValue == 0; }
    bool contains(int edges) const noexcept { return (rawValue & edges) == edges && edges != 0; }
    bool intersects(int edges) const noexcept { return (rawValue & edges) != 0; }

    // The edges under `point` of `rect`: empty outside the rectangle; within a 24 × 24 corner
    // square the two edges of that corner; else the edge whose 14-wide band holds the point.
    // `flipped` tells that y grows downwards in `rect` (so small y is the top edge).
    static KVTPanelEdges at(const PanelPoint& point, const PanelRect& rect, bool flipped) noexcept;

    // The frame after dragging these edges by `delta` (screen coordinates, y upwards) from
    // `frame`: each moved side is clamped to `minimum` first and then to `maximum`; the left
    // edge keeps the right edge in place and the bottom edge keeps the top in place.
    PanelRect resized(const PanelRect& frame, const PanelPoint& delta, const PanelSize& minimum,
        const PanelSize& maximum) const noexcept;

    friend bool operator==(const KVTPanelEdges&, const KVTPanelEdges&) = default;
};

} // namespace tovrin
