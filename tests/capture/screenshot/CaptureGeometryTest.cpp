/*
 * Table-driven tests for the CaptureGeometry rules: the first selection grown from a gesture,
 * clamping a rectangle into bounds, hit-testing and placing the eight resize handles, and resizing
 * by a handle. Coordinates are y-up, so "top" handles lie at the larger y (the selection from y
 * 100 with height 100 has its top edge at 200). Each case streams its name or point into the
 * failure message, so a failing row can be told apart.
 */
#include "capture/screenshot/CaptureGeometry.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(CaptureGeometry, InitialSelection)
{
    // Most cases use this screen; the last case passes its own screen to show that results are
    // relative to that screen's origin.
    const QRectF screen(0, 0, 1440, 900);
    const struct {
        const char* name;
        QRectF gesture;
        QRectF screen;
        KVTCaptureInitialSelectionStyle style;
        QRectF expected;
    } cases[] = {
        {"circle 10×10 grows by 24, centred", {100, 200, 10, 10}, screen, KVTCaptureInitialSelectionStyle::circle,
            {88, 188, 34, 34}},
        {"tiny circle at least 24", {500, 500, 0, 0}, screen, KVTCaptureInitialSelectionStyle::circle,
            {488, 488, 24, 24}},
        {"shake 100×20 at least 240×140", {600, 400, 100, 20}, screen, KVTCaptureInitialSelectionStyle::horizontalShake,
            {530, 340, 240, 140}},
        {"shake 400×200 grows by 48×64", {600, 400, 400, 200}, screen, KVTCaptureInitialSelectionStyle::horizontalShake,
            {576, 368, 448, 264}},
        {"at most the screen", {-100, -100, 2000, 1200}, screen, KVTCaptureInitialSelectionStyle::circle,
            {0, 0, 1440, 900}},
        {"touching a corner moves inside", {1435, 895, 10, 10}, screen,
            KVTCaptureInitialSelectionStyle::horizontalShake, {1200, 760, 240, 140}},
        {"touching the origin moves inside", {0, 0, 10, 10}, screen, KVTCaptureInitialSelectionStyle::circle,
            {0, 0, 34, 34}},
        {"second screen: relative to its origin", {1540, 300, 10, 10}, {1440, 100, 1280, 800},
            KVTCaptureInitialSelectionStyle::circle, {88, 188, 34, 34}},
    };
    // Worked case: a 10 × 10 circle at (100, 200) grows by 24 to 34 × 34 and stays centred, so its
    // origin moves by 12 to (88, 188). The shake's 100 × 20 rises to its minimum of 240 × 140,
    // keeps its centre (650, 410), and so starts at (530, 340).
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureGeometry::initialSelection(c.gesture, c.screen, c.style), c.expected) << c.name;
    }
}

TEST(CaptureGeometry, Clamp)
{
    // Clamping moves a rectangle inside these bounds and shrinks it only when it is larger than
    // they are.
    const QRectF bounds(0, 0, 1440, 900);
    const struct {
        const char* name;
        QRectF rect;
        QRectF expected;
    } cases[] = {
        {"inside stays", {10, 20, 100, 50}, {10, 20, 100, 50}},
        {"past the right and top moves in", {1400, 880, 100, 50}, {1340, 850, 100, 50}},
        {"past the left and bottom moves in", {-30, -5, 100, 50}, {0, 0, 100, 50}},
        {"larger than the bounds shrinks to them", {-10, -10, 2000, 1000}, {0, 0, 1440, 900}},
        // A negative extent is read as the standardised rectangle, its size as well as its place.
        {"negative size inside keeps its standardised rectangle", {50, 50, -20, -20}, {30, 30, 20, 20}},
        {"negative width only", {1430, 100, -100, 50}, {1330, 100, 100, 50}},
        {"negative height only", {100, 60, 50, -40}, {100, 20, 50, 40}},
        {"negative size past the right and top moves in whole", {1500, 880, -100, -40}, {1340, 840, 100, 40}},
        {"negative width past the left moves in whole", {-20, 10, -30, 40}, {0, 10, 30, 40}},
        {"negative size larger than the bounds shrinks to them", {2000, 950, -2500, -1000}, {0, 0, 1440, 900}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureGeometry::clamp(c.rect, bounds), c.expected) << c.name;
    }
    // Bounds with an origin other than zero: a rectangle at (0, 0) is moved to the bounds' corner
    // at (100, 200) and keeps its size.
    EXPECT_EQ(CaptureGeometry::clamp({0, 0, 50, 50}, {100, 200, 300, 300}), QRectF(100, 200, 50, 50));
    EXPECT_EQ(CaptureGeometry::clamp({10, 10, 50, 50}, {1440, 900, -1440, -900}), QRectF(10, 10, 50, 50))
        << "bounds of negative extent are read standardised too";
}

TEST(CaptureGeometry, HandleHitTest)
{
    // The interior point (250, 150) and the points around x 310, x 90 and y 111 fix exactly where
    // each handle's zone ends, for example 309.9 is still the right handle while 310 is not.
    const QRectF selection(100, 100, 200, 100);
    const struct {
        QPointF point;
        std::optional<CaptureHandle> expected;
    } cases[] = {
        {{95, 205}, CaptureHandle::topLeft},
        {{150, 195}, CaptureHandle::top},
        {{250, 150}, std::nullopt},
        {{311, 150}, std::nullopt},
        {{310, 150}, std::nullopt},
        {{309.9, 150}, CaptureHandle::right},
        {{90, 150}, CaptureHandle::left},
        {{89.9, 150}, std::nullopt},
        {{305, 95}, CaptureHandle::bottomRight},
        {{100, 100}, CaptureHandle::bottomLeft},
        {{310 - 0.5, 209}, CaptureHandle::topRight},
        {{200, 91}, CaptureHandle::bottom},
        {{200, 110}, CaptureHandle::bottom},
        {{200, 111}, std::nullopt},
        {{200, 210}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureGeometry::handle(c.point, selection), c.expected)
            << "(" << c.point.x() << ", " << c.point.y() << ")";
    }
}

TEST(CaptureGeometry, HandlePoints)
{
    // In y-up coordinates the top handles sit at y 200, which is 100 + 100, and the side handles
    // sit at mid-height, y 150.
    const QRectF s(100, 100, 200, 100);
    const struct {
        CaptureHandle handle;
        QPointF point;
    } cases[] = {
        {CaptureHandle::topLeft, {100, 200}},
        {CaptureHandle::top, {200, 200}},
        {CaptureHandle::topRight, {300, 200}},
        {CaptureHandle::right, {300, 150}},
        {CaptureHandle::bottomRight, {300, 100}},
        {CaptureHandle::bottom, {200, 100}},
        {CaptureHandle::bottomLeft, {100, 100}},
        {CaptureHandle::left, {100, 150}},
    };
    // The loop also checks that allCaptureHandles lists the handles in the same order as the
    // cases, clockwise from top-left.
    for (std::size_t index = 0; index < allCaptureHandles.size(); ++index) {
        EXPECT_EQ(allCaptureHandles[index], cases[index].handle) << index;
        EXPECT_EQ(handlePoint(cases[index].handle, s), cases[index].point) << index;
    }
}

TEST(CaptureGeometry, Resize)
{
    const QRectF bounds(0, 0, 1440, 900);
    // The minimum size is 24 points. A handle moves only its own edges, so the left handle ignores
    // the 7 in the delta (-30, 7).
    const QRectF s(100, 100, 200, 100);
    const struct {
        const char* name;
        CaptureHandle handle;
        QPointF delta;
        QRectF expected;
    } cases[] = {
        {"left +500 leaves 24 with the right side fixed", CaptureHandle::left, {500, 0}, {276, 100, 24, 100}},
        {"left -30", CaptureHandle::left, {-30, 7}, {70, 100, 230, 100}},
        {"left past the bounds", CaptureHandle::left, {-500, 0}, {0, 100, 300, 100}},
        {"right -500 leaves 24", CaptureHandle::right, {-500, 0}, {100, 100, 24, 100}},
        {"top +40", CaptureHandle::top, {3, 40}, {100, 100, 200, 140}},
        {"bottom +300 leaves 24 with the top fixed", CaptureHandle::bottom, {0, 300}, {100, 176, 200, 24}},
        {"bottom-right past the bounds stops at them", CaptureHandle::bottomRight, {5000, -5000}, {100, 0, 1340, 200}},
        {"top-left past the bounds stops at them", CaptureHandle::topLeft, {-5000, 5000}, {0, 100, 300, 800}},
        {"top-right both ways", CaptureHandle::topRight, {10, -20}, {100, 100, 210, 80}},
        {"bottom-left both ways", CaptureHandle::bottomLeft, {-10, -20}, {90, 80, 210, 120}},
    };
    for (const auto& c : cases) {
        // Worked case: bottom +300 would put the bottom edge at 400, above the fixed top edge at
        // 200, so height 24 is kept and y becomes 176. The bottom-right handle dragged far stops
        // at x 1440 (width 1340) and at y 0, which gives height 200 with the top still at 200.
        EXPECT_EQ(CaptureGeometry::resized(s, c.handle, c.delta, bounds), c.expected) << c.name;
    }
    // The bounds win over the minimum size: a selection against the right edge of the bounds
    // cannot keep 24 points when its left edge is dragged right.
    EXPECT_EQ(CaptureGeometry::resized({1430, 100, 10, 100}, CaptureHandle::right, {5, 0}, bounds),
        QRectF(1430, 100, 10, 100));
}

} // namespace
