/*
 * Checks the plain edge geometry of a resizable panel, with no window involved. at sorts a point
 * into left, right, top and bottom bits within a half-open rectangle whose y axis points down when
 * flipped and up otherwise. resized moves the grabbed edges of a frame by a pointer delta while
 * the opposite edges stay put. It bounds the size by the minimum and then the maximum.
 */
#include "windows/KVTPanelEdges.h"

#include "PanelEdgeNames.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

using test::B;
using test::L;
using test::R;
using test::T;

TEST(KVTPanelEdges, FindsTheZoneUnderAPoint)
{
    // Each side has a narrow band, and the corner squares reach further: (20, 20) and (23, 5) are
    // corners while (20, 30) is nothing. The right and bottom bands take 267 and 150 but not 266
    // and 146.
    const PanelRect window{0, 0, 280, 160};
    const struct {
        const char* name;
        PanelPoint point;
        bool flipped;
        int expected;
    } cases[] = {
        {"10 from the left, 100 from the top", {10, 100}, true, L},
        {"20 from the left and the top: corner square", {20, 20}, true, L | T},
        {"20 from the left, 30 from the top: neither band nor corner", {20, 30}, true, 0},
        {"top left pixel", {0, 0}, true, L | T},
        {"bottom right pixel", {279, 159}, true, R | B},
        {"top right corner square", {270, 5}, true, R | T},
        {"bottom left corner square", {5, 150}, true, L | B},
        {"23 from the left, 5 from the top: still the corner", {23, 5}, true, L | T},
        {"top band", {140, 5}, true, T},
        {"bottom band", {140, 150}, true, B},
        {"just outside the bottom band (strict)", {140, 146}, true, 0},
        {"right band", {267, 80}, true, R},
        {"just outside the right band (strict)", {266, 80}, true, 0},
        {"middle", {140, 80}, true, 0},
        {"not flipped: small y is the bottom", {20, 20}, false, L | B},
        {"not flipped: large y is the top", {140, 150}, false, T},
        {"right of the window (half-open)", {280, 10}, true, 0},
        {"below the window (half-open)", {10, 160}, true, 0},
        {"left of the window", {-1, 10}, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KVTPanelEdges::at(c.point, window, c.flipped).rawValue, c.expected) << c.name;
    }
    // A rectangle that does not start at the origin: distances count from its corner.
    EXPECT_EQ(KVTPanelEdges::at({110, 300}, {100, 200, 280, 160}, true).rawValue, L);
}

TEST(KVTPanelEdges, ResizesByTheGrabbedEdges)
{
    // Screen coordinates, y upwards: the frame's y is its bottom edge.
    const PanelRect frame{100, 100, 280, 160};
    // Moving the left edge +200 would leave 80 wide, so the minimum of 177 holds and x becomes 380
    // − 177 = 203, keeping the right side at 380. Bottom −1000 would grow to 1160, which is capped
    // at 400, with y = 260 − 400 = −140 keeping the top at 260.
    const PanelSize minimum{177, 112};
    const PanelSize maximum{600, 400};
    const struct {
        const char* name;
        int edges;
        PanelPoint delta;
        PanelRect expected;
    } cases[] = {
        {"right edge 50 to the right", R, {50, 0}, {100, 100, 330, 160}},
        {"left edge 50 to the left: the right edge stays", L, {-50, 0}, {50, 100, 330, 160}},
        {"left edge 30 to the right", L, {30, 0}, {130, 100, 250, 160}},
        {"left edge past the minimum: clamped, right edge stays", L, {200, 0}, {203, 100, 177, 160}},
        {"right edge past the maximum", R, {500, 0}, {100, 100, 600, 160}},
        {"bottom edge down: grows downwards, top stays", B, {0, -40}, {100, 60, 280, 200}},
        {"top edge up: grows upwards, bottom stays", T, {0, 40}, {100, 100, 280, 200}},
        {"top edge down past the minimum", T, {0, -100}, {100, 100, 280, 112}},
        {"bottom edge past the maximum", B, {0, -1000}, {100, -140, 280, 400}},
        {"top-left corner", L | T, {-20, 30}, {80, 100, 300, 190}},
        {"bottom-right corner", R | B, {20, -30}, {100, 70, 300, 190}},
        {"no edges: unchanged", 0, {40, 40}, frame},
        {"vertical movement of a side edge is ignored", R, {10, 70}, {100, 100, 290, 160}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KVTPanelEdges{c.edges}.resized(frame, c.delta, minimum, maximum), c.expected) << c.name;
    }
}

TEST(KVTPanelEdges, AtTheMinimumWidthTheLeftEdgeDoesNotMove)
{
    const PanelRect frame{300, 200, 177, 160};
    // Moving 30 to the right would give 147; clamped to 177, x stays 300 because maxX is held at
    // 477.
    const PanelRect result = KVTPanelEdges{L}.resized(frame, {30, 0}, {177, 112}, {800, 600});
    EXPECT_EQ(result.width, 177);
    EXPECT_EQ(result.maxX(), frame.maxX());
    EXPECT_EQ(result.x, 300);
}

TEST(KVTPanelEdges, MinimumIsAppliedBeforeMaximum)
{
    // A minimum above the maximum: the maximum wins, as it is applied last.
    const PanelRect result = KVTPanelEdges{R | T}.resized({0, 0, 100, 100}, {0, 0}, {300, 300}, {200, 250});
    // The right and top edges grow away from the origin, so x and y stay 0.
    EXPECT_EQ(result, (PanelRect{0, 0, 200, 250}));
}

} // namespace
