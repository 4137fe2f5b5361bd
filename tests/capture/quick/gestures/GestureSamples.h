#pragma once

#include "capture/quick/gestures/GestureGeometry.h"
#include "model/KVTShakeSensitivity.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace tovrin::test {

// The sensitivities by their short names.
inline constexpr auto high = KVTShakeSensitivity::high;
inline constexpr auto medium = KVTShakeSensitivity::medium;
inline constexpr auto low = KVTShakeSensitivity::low;
inline constexpr auto off = KVTShakeSensitivity::off;

// One generated pointer sample.
struct TimedPoint {
    GesturePoint point;
    double time = 0;
};

// A gesture as the pointer draws it.
using Stroke = std::vector<TimedPoint>;

// `count` samples on the ellipse around (cx, cy) with radii rx, ry, at the angles (degrees) from
// `startDegrees` over `sweepDegrees`, evenly spread from `startTime` over `duration` seconds.
inline Stroke ellipse(double cx, double cy, double rx, double ry, int count, double duration, double startTime = 10,
    double sweepDegrees = 360, double startDegrees = 0)
{
    Stroke stroke;
    for (int i = 0; i < count; ++i) {
        const double fraction = count > 1 ? static_cast<double>(i) / (count - 1) : 0;
        const double angle = (startDegrees + sweepDegrees * fraction) * std::numbers::pi / 180;
        stroke.push_back({{cx + rx * std::cos(angle), cy + ry * std::sin(angle)}, startTime + duration * fraction});
    }
    return stroke;
}

// An ellipse drawn at the pointer's 60 Hz over `duration` seconds.
inline Stroke ellipseAt60Hz(double cx, double cy, double rx, double ry, double duration, double startTime = 10)
{
    const int count = static_cast<int>(std::lround(duration * 60)) + 1;
    return ellipse(cx, cy, rx, ry, count, duration, startTime);
}

// Samples at the given angles (degrees) of the ellipse, evenly spread over `duration`.
inline Stroke atAngles(const std::vector<double>& degrees, double duration, double rx = 60, double ry = 40)
{
    Stroke stroke;
    const auto count = degrees.size();
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = degrees[i] * std::numbers::pi / 180;
        stroke.push_back({{500 + rx * std::cos(angle), 400 + ry * std::sin(angle)},
            10 + duration * static_cast<double>(i) / static_cast<double>(count - 1)});
    }
    return stroke;
}

// Samples at the given points, evenly spread from `startTime` over `duration` seconds.
inline Stroke through(const std::vector<GesturePoint>& points, double duration, double startTime = 10)
{
    Stroke stroke;
    const auto count = points.size();
    for (std::size_t i = 0; i < count; ++i) {
        stroke.push_back({points[i],
            startTime + duration * static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(count - 1, 1))});
    }
    return stroke;
}

// A horizontal zig-zag at 60 Hz: `legs` legs of `legLength` points, alternating right and left
// from (x, y), each taking `legDuration` seconds; y drifts by `drift` points per sample.
inline Stroke zigzagAt60Hz(
    double x, double y, int legs, double legLength, double legDuration, double drift = 0, double startTime = 10)
{
    Stroke stroke;
    const int perLeg = std::max(1, static_cast<int>(std::lround(legDuration * 60)));
    double time = startTime;
    double currentX = x;
    double currentY = y;
    stroke.push_back({{currentX, currentY}, time});
    for (int leg = 0; leg < legs; ++leg) {
        const double direction = leg % 2 == 0 ? 1 : -1;
        for (int step = 0; step < perLeg; ++step) {
            currentX += direction * legLength / perLeg;
            currentY += drift;
            time += 1.0 / 60;
            stroke.push_back({{currentX, currentY}, time});
        }
    }
    return stroke;
}

// The stroke mirrored top to bottom about y = `axis`.
inline Stroke mirrored(Stroke stroke, double axis = 500)
{
    for (auto& sample : stroke) {
        sample.point.y = 2 * axis - sample.point.y;
    }
    return stroke;
}

// Feeds the stroke to `recognizer`; the index of the first sample that completed its gesture, if any.
template <typename Recognizer>
std::optional<std::size_t> feed(Recognizer& recognizer, const Stroke& stroke)
{
    for (std::size_t i = 0; i < stroke.size(); ++i) {
        if (recognizer.consume(stroke[i].point, stroke[i].time)) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace tovrin::test
