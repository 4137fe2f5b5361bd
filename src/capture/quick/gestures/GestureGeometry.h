#pragma once

namespace tovrin {

// A pointer position in global coordinates (double precision; the recognisers do not care
// whether y grows upwards or downwards).
struct GesturePoint {
    double x = 0;
    double y = 0;
    bool operator==(const GesturePoint&) const = default;
};

// An axis-aligned rectangle: its minimum corner and its (non-negative) size.
struct GestureRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const GestureRect&) const = default;
};

} // namespace tovrin
