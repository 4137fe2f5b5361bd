/*
 * Checks ScreenSpace, which maps Qt's global coordinates (origin at the top left, y growing down)
 * to a space whose origin is the primary screen's bottom-left corner, with y growing up. Every
 * case runs in both directions, so fromGlobal and toGlobal must be exact inverses of each other.
 * The last test ties the conversion to the primary screen of the running application.
 */
#include "windows/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

// Prints a converted point for failure messages; std::to_string keeps six decimals, so the
// fractional case shows its error.
std::string describe(const QPointF& point)
{
    return "(" + std::to_string(point.x()) + ", " + std::to_string(point.y()) + ")";
}

TEST(ScreenSpace, ConvertsPointsBothWays)
{
    // Worked case: primary {100, 50, 1280, 800} has left 100 and bottom 50 + 800 = 850, so global
    // (150, 800) maps to (150 - 100, 850 - 800) = (50, 50). Points off the primary simply go
    // negative or past its height.
    const struct {
        const char* name;
        QRect primary;
        QPointF global;
        QPointF screen;
    } cases[] = {
        {"primary top left", {0, 0, 1280, 800}, {0, 0}, {0, 800}},
        {"primary bottom left", {0, 0, 1280, 800}, {0, 800}, {0, 0}},
        {"inside the primary", {0, 0, 1280, 800}, {100, 700}, {100, 100}},
        {"fractional", {0, 0, 1280, 800}, {10.5, 0.25}, {10.5, 799.75}},
        {"screen to the right, lower than the primary", {0, 0, 1280, 800}, {1300, 1000}, {1300, -200}},
        {"screen above the primary (negative Qt y)", {0, 0, 1280, 800}, {10, -100}, {10, 900}},
        {"screen to the left (negative x)", {0, 0, 1280, 800}, {-500, 400}, {-500, 400}},
        {"primary not at the origin: its top left", {100, 50, 1280, 800}, {100, 50}, {0, 800}},
        {"primary not at the origin: its bottom left", {100, 50, 1280, 800}, {100, 850}, {0, 0}},
        {"primary not at the origin: a point", {100, 50, 1280, 800}, {150, 800}, {50, 50}},
    };
    for (const auto& c : cases) {
        const ScreenSpace space(c.primary);
        EXPECT_EQ(space.fromGlobal(c.global), c.screen) << c.name << ": " << describe(space.fromGlobal(c.global));
        EXPECT_EQ(space.toGlobal(c.screen), c.global) << c.name << ": " << describe(space.toGlobal(c.screen));
    }
}

// Rects flip on their bottom edge: global {100, 20, 200, 50} on an 800-high primary ends at y 70,
// so its screen y is 800 - 70 = 730, with width and height unchanged.
TEST(ScreenSpace, ConvertsRectsBothWays)
{
    const struct {
        const char* name;
        QRect primary;
        QRectF global;
        QRectF screen; // bottom-left origin
    } cases[] = {
        {"whole primary", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
        {"window near the top", {0, 0, 1280, 800}, {100, 20, 200, 50}, {100, 730, 200, 50}},
        {"window at the bottom edge", {0, 0, 1280, 800}, {100, 750, 200, 50}, {100, 0, 200, 50}},
        {"window on a screen to the right", {0, 0, 1280, 800}, {1400, 900, 300, 100}, {1400, -200, 300, 100}},
        {"window on a screen above", {0, 0, 1280, 800}, {0, -600, 300, 100}, {0, 1300, 300, 100}},
        {"primary not at the origin", {100, 50, 1280, 800}, {150, 100, 200, 50}, {50, 700, 200, 50}},
    };
    for (const auto& c : cases) {
        const ScreenSpace space(c.primary);
        EXPECT_EQ(space.fromGlobal(c.global), c.screen) << c.name;
        EXPECT_EQ(space.toGlobal(c.screen), c.global) << c.name;
    }
}

// Compares ScreenSpace::current() with the geometry Qt reports for the primary screen, so it needs
// a running QGuiApplication that has one.
TEST(ScreenSpace, ReadsTheRunningPrimaryScreen)
{
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    const ScreenSpace space = ScreenSpace::current();
    // H is top + height, not QRect::bottom() (one pixel less).
    EXPECT_EQ(space.primaryBottom(), geometry.y() + geometry.height());
    EXPECT_EQ(space.primaryLeft(), geometry.x());
    // The primary's top-left corner sits a full height above the bottom-left origin.
    EXPECT_EQ(space.fromGlobal(QPointF(geometry.topLeft())), QPointF(0, geometry.height()));
}

} // namespace
