/*
 * Checks the placement rules for the word windows: where the follow card sits beside the pointer,
 * which screen a window belongs to, where a floating window returns from saved settings, how a
 * frame is published as a screen-relative placement and restored, and how sizes are bounded.
 * Coordinates have y growing upward, so an origin is a window's bottom-left corner and "below the
 * pointer" means a smaller y. The tests chain the functions: a desired origin feeds fittedOrigin,
 * and a published placement is written to settings and fed back into savedOrDefaultOrigin.
 */
#include "windows/WordWindowPlacement.h"

#include "testsupport/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace tovrin {

// Lets gtest print points and sizes in EXPECT_EQ failures; being in namespace tovrin,
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const PanelPoint& point)
{
    return out << "(" << point.x << ", " << point.y << ")";
}

std::ostream& operator<<(std::ostream& out, const PanelSize& size)
{
    return out << size.width << " × " << size.height;
}

namespace {

using test::infinity;
using test::nan;

// A large screen whose visible frame is the whole screen.
const WordWindowScreen large{"large", {0, 0, 2560, 1440}, {0, 0, 2560, 1440}, true};
const PanelSize card{240, 54};

// Worked case: pointer (1000, 800) with offsets 50 and 40 gives x = 1050 and y = 800 - 40 - 54 =
// 706, the card's top 40 below the pointer. At x 1890 the card would end at 2180, past 1920, so it
// flips to 1890 - 240 - 16 = 1634; at y 20 the origin would be -74, so the card goes 16 above the
// pointer, at 36.
TEST(WordWindowPlacement, FollowCardNextToThePointer)
{
    const PanelRect visible{0, 0, 1920, 1080};
    const struct {
        const char* name;
        PanelSize card;
        PanelPoint pointer;
        std::optional<PanelRect> visible;
        PanelPoint origin;
    } cases[] = {
        {"offsets 50 and 40 below right of the pointer", card, {1000, 800}, large.visibleFrame, {1050, 706}},
        {"30 from the right edge: to the pointer's left", card, {1890, 500}, visible, {1890 - 240 - 16, 406}},
        {"20 above the bottom: the card's bottom 16 above the pointer", card, {500, 20}, visible, {550, 36}},
        {"bottom-right corner: both flips", card, {1900, 10}, visible, {1900 - 240 - 16, 26}},
        {"flipped above, then clamped below the top", {240, 1070}, {500, 20}, visible, {550, 10}},
        {"wider than the visible frame: pinned to its left edge", {2000, 54}, {1000, 800}, visible, {0, 706}},
        {"higher than the visible frame: pinned to its bottom", {240, 1200}, {100, 600}, visible, {150, 0}},
        {"no visible frame: the desired origin", card, {5000, -20}, std::nullopt, {5050, -114}},
    };
    for (const auto& c : cases) {
        const PanelPoint desired = WordWindowPlacement::followCardDesiredOrigin(c.pointer, c.card, 50, 40);
        // Flips come before the clamp: the 1200-high card flips above to 616, then is pinned to
        // the frame's bottom 0, as a card wider than the frame is pinned to its left edge.
        EXPECT_EQ(WordWindowPlacement::fittedOrigin(c.card, desired, c.pointer, c.visible), c.origin) << c.name;
    }
    // Without a pointer there is no flip, only the clamp.
    EXPECT_EQ(WordWindowPlacement::fittedOrigin(card, {1890, -30}, std::nullopt, visible), (PanelPoint{1680, 0}));
}

// Three screens side by side with only the middle one marked main; noMain drops it to test the
// fallback to the list's first screen.
TEST(WordWindowPlacement, ScreenChoice)
{
    const std::vector<WordWindowScreen> screens = {
        {"left", {-1280, 0, 1280, 800}, {-1280, 0, 1280, 770}, false},
        {"main", {0, 0, 1440, 900}, {0, 25, 1440, 875}, true},
        {"right", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, false},
    };
    const std::vector<WordWindowScreen> noMain = {screens[0], screens[2]};
    const auto id = [](const WordWindowScreen* screen) { return screen ? screen->id : std::string("none"); };

    EXPECT_EQ(id(WordWindowPlacement::screenForCursor(screens, {-10, 10})), "left");
    // Frames are half-open: x 1440 is the right screen's first column, not main's last, and (0,
    // 900) lies just below main, on no screen, so main is chosen.
    EXPECT_EQ(id(WordWindowPlacement::screenForCursor(screens, {1440, 10})), "right") << "frames are half-open";
    EXPECT_EQ(id(WordWindowPlacement::screenForCursor(screens, {0, 900})), "main") << "on no screen: the main";
    EXPECT_EQ(id(WordWindowPlacement::screenForCursor(noMain, {0, 5000})), "left") << "no main: the first";
    EXPECT_EQ(id(WordWindowPlacement::screenForCursor({}, {0, 0})), "none");

    // A saved ID picks that screen; an unknown or absent ID falls back to main, then to the first
    // screen, and to nullptr on an empty list.
    EXPECT_EQ(id(WordWindowPlacement::screenForSavedPlacement(screens, "right")), "right");
    EXPECT_EQ(id(WordWindowPlacement::screenForSavedPlacement(screens, "unplugged")), "main");
    EXPECT_EQ(id(WordWindowPlacement::screenForSavedPlacement(screens, std::nullopt)), "main");
    EXPECT_EQ(id(WordWindowPlacement::screenForSavedPlacement(noMain, "unplugged")), "left");
    EXPECT_EQ(id(WordWindowPlacement::screenForSavedPlacement({}, "right")), "none");

    // A frame from x 1400 to 1577 overlaps main and right, and the earlier screen in the list
    // wins. One from -177 to 0 and y 800 to 832 only touches edges, which counts as no overlap, so
    // main is the fallback.
    EXPECT_EQ(id(WordWindowPlacement::screenForFrame(screens, {1400, 100, 177, 32})), "main") << "first intersecting";
    EXPECT_EQ(id(WordWindowPlacement::screenForFrame(screens, {1440, 100, 177, 32})), "right");
    EXPECT_EQ(id(WordWindowPlacement::screenForFrame(screens, {-177, 800, 177, 32})), "main") << "touching only";
    EXPECT_EQ(id(WordWindowPlacement::screenForFrame({}, {0, 0, 177, 32})), "none");

    // Before the first placement the saved ID decides, but an unknown ID gives way to the frame's
    // screen: {-300, 0, 177, 32} lies on the left screen, not the main that
    // screenForSavedPlacement would give.
    EXPECT_EQ(id(WordWindowPlacement::screenForSizing(screens, false, "right", {0, 0, 177, 32})), "right")
        << "before the first placement the saved screen decides";
    EXPECT_EQ(id(WordWindowPlacement::screenForSizing(screens, true, "right", {0, 0, 177, 32})), "main")
        << "then the window's frame";
    EXPECT_EQ(id(WordWindowPlacement::screenForSizing(screens, false, "unplugged", {-300, 0, 177, 32})), "left");
}

// A 1440 × 875 frame from y 25 leaves 1160 × 715 of free room for a 280 × 160 window, so relative
// (0.5, 1.0) gives (580, 25 + 715) = (740). Relative values are used only when both are finite;
// otherwise each coordinate takes the saved origin or the default 40 in from the top right, (1120,
// 700), and the result is clamped into the frame.
TEST(WordWindowPlacement, SavedOrDefaultPlace)
{
    const PanelRect visible{0, 25, 1440, 875};
    const PanelSize window{280, 160};
    const auto saved = [](std::optional<double> x, std::optional<double> y, std::optional<double> relativeX,
                           std::optional<double> relativeY) {
        AppSettings settings;
        settings.meaningWindowX = x;
        settings.meaningWindowY = y;
        settings.meaningWindowRelativeX = relativeX;
        settings.meaningWindowRelativeY = relativeY;
        return settings;
    };
    const struct {
        const char* name;
        AppSettings settings;
        PanelRect visible;
        PanelPoint origin;
    } cases[] = {
        {"relative (0.5, 1.0)", saved(10, 10, 0.5, 1.0), visible, {580, 740}},
        {"the same proportion on a larger screen", saved(10, 10, 0.5, 1.0), {0, 25, 2560, 1415}, {1140, 1280}},
        {"relative values clamped", saved(std::nullopt, std::nullopt, -0.5, 2.0), visible, {0, 740}},
        {"one relative value missing: the origin", saved(100, 200, 0.5, std::nullopt), visible, {100, 200}},
        {"nothing saved: 40 from the top and right", saved(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
            visible, {1440 - 280 - 40, 25 + 875 - 160 - 40}},
        {"only x saved", saved(300, std::nullopt, std::nullopt, std::nullopt), visible, {300, 700}},
        {"an origin outside the frame is clamped", saved(-500, 5000, std::nullopt, std::nullopt), visible, {0, 740}},
        {"relative NaN counts as not set", saved(100, 200, nan, 0.5), visible, {100, 200}},
        {"origin infinite counts as not set", saved(infinity, nan, std::nullopt, std::nullopt), visible, {1120, 700}},
        {"window larger than the visible frame", saved(50, 50, 0.5, 0.5), {0, 0, 200, 100}, {0, 0}},
    };
    for (const auto& c : cases) {
        // A window larger than the frame is pinned to the frame's origin, here (0, 0).
        EXPECT_EQ(WordWindowPlacement::savedOrDefaultOrigin(c.settings, window, c.visible), c.origin) << c.name;
    }
}

// placement keeps the frame's origin and size and stores each relative value as offset over free
// room, clamped to 0 to 1: (740 - 25) / 715 = 1. A window as wide as the frame has free width
// taken as 1, so x 10 gives 10, clamped to 1.
TEST(WordWindowPlacement, PublishedPlacement)
{
    const WordWindowScreen screen{"screen", {0, 0, 1440, 900}, {0, 25, 1440, 875}, true};
    const struct {
        const char* name;
        PanelRect frame;
        double relativeX;
        double relativeY;
    } cases[] = {
        {"middle", {580, 740, 280, 160}, 0.5, 1.0},
        {"bottom left", {0, 25, 280, 160}, 0, 0},
        {"outside the visible frame: clamped", {-100, 2000, 280, 160}, 0, 1},
        {"as wide as the visible frame: free width 1", {10, 25, 1440, 160}, 1, 0},
    };
    for (const auto& c : cases) {
        const FloatingWindowPlacement placement = WordWindowPlacement::placement(c.frame, true, screen);
        EXPECT_EQ(placement.origin, (PanelPoint{c.frame.x, c.frame.y})) << c.name;
        EXPECT_EQ(placement.size, (PanelSize{c.frame.width, c.frame.height})) << c.name;
        EXPECT_TRUE(placement.isExpanded) << c.name;
        EXPECT_EQ(placement.screenID, "screen") << c.name;
        EXPECT_DOUBLE_EQ(placement.relativeX, c.relativeX) << c.name;
        EXPECT_DOUBLE_EQ(placement.relativeY, c.relativeY) << c.name;
    }

    // Published and restored on a screen of another size, a placement keeps its proportion.
    const FloatingWindowPlacement placement = WordWindowPlacement::placement({290, 375, 280, 160}, false, screen);
    // A compact window at (290, 375) publishes (0.25, 350 / 715); restored on a 2560 × 1415 frame,
    // the same fractions of the new free room must come back.
    AppSettings settings;
    // A placement that is not expanded stores its width as the compact width and leaves the
    // expanded width unset.
    placement.writeInto(settings);
    EXPECT_EQ(settings.meaningWindowScreenID, "screen");
    EXPECT_EQ(settings.floatingWindowCompactWidth, 280);
    EXPECT_FALSE(settings.floatingWindowExpandedWidth.has_value());
    const PanelRect other{0, 0, 2560, 1415};
    const PanelPoint restored = WordWindowPlacement::savedOrDefaultOrigin(settings, {280, 160}, other);
    EXPECT_DOUBLE_EQ((restored.x - other.x) / (other.width - 280), placement.relativeX);
    EXPECT_DOUBLE_EQ((restored.y - other.y) / (other.height - 160), placement.relativeY);
}

// Expanded sizes need both saved values finite, else the default 280 × 160 is used; they are kept
// at least 177 × 112 and at most the visible frame, or 2560 × 1440 without one, and the minimum
// wins over a smaller frame. Compact comes out 177 × 32 even with 500 × 300 saved.
TEST(WordWindowPlacement, FloatingWindowSizes)
{
    const PanelRect visible{0, 25, 1440, 875};
    const auto expanded = [](std::optional<double> width, std::optional<double> height) {
        AppSettings settings;
        settings.floatingWindowExpandedWidth = width;
        settings.floatingWindowExpandedHeight = height;
        settings.floatingWindowCompactWidth = 500;
        settings.floatingWindowCompactHeight = 300;
        return settings;
    };
    const struct {
        const char* name;
        bool isExpanded;
        AppSettings settings;
        std::optional<PanelRect> visible;
        PanelSize size;
    } cases[] = {
        {"saved 100 × 50: the minimum", true, expanded(100, 50), visible, {177, 112}},
        {"saved size kept", true, expanded(400, 300), visible, {400, 300}},
        {"larger than the visible frame: cut to it", true, expanded(5000, 5000), visible, {1440, 875}},
        {"NaN: the default", true, expanded(nan, 300), visible, {280, 160}},
        {"infinite: the default", true, expanded(400, infinity), visible, {280, 160}},
        {"only a width: the default", true, expanded(400, std::nullopt), visible, {280, 160}},
        {"no visible frame: at most 2560 × 1440", true, expanded(5000, 5000), std::nullopt, {2560, 1440}},
        {"compact, whatever is saved", false, expanded(400, 300), visible, {177, 32}},
        {"visible frame smaller than the minimum", true, expanded(400, 300), PanelRect{0, 0, 100, 50}, {177, 112}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WordWindowPlacement::restoredFloatingSize(c.isExpanded, c.settings, c.visible), c.size) << c.name;
    }
    EXPECT_EQ(WordWindowPlacement::maximumSize(visible), (PanelSize{1440, 875}));
    // maximumSize is raised to the 177 × 112 minimum on a 100 × 50 frame.
    EXPECT_EQ(WordWindowPlacement::maximumSize(PanelRect{0, 0, 100, 50}), (PanelSize{177, 112}));
}

// Resizing keeps the top-right corner: the compact frame's corner is (1177, 832), so a 280 × 160
// window starts at (897, 672). Moving {0, 0, 177, 32} the same way gives (-103, -128), which the
// frame clamps to (0, 0).
TEST(WordWindowPlacement, TopRightCornerKept)
{
    const PanelRect compact{1000, 800, 177, 32};
    EXPECT_EQ(WordWindowPlacement::topRightPreservingOrigin(compact, {280, 160}, std::nullopt), (PanelPoint{897, 672}));
    // Clamped into the visible frame with the new size.
    EXPECT_EQ(WordWindowPlacement::topRightPreservingOrigin({0, 0, 177, 32}, {280, 160}, PanelRect{0, 0, 1440, 900}),
        (PanelPoint{0, 0}));
}

// Card sizes are raised to at least 80 × 36 and widths cut to 640; a height of 80 is kept.
TEST(WordWindowPlacement, FollowCardSize)
{
    EXPECT_EQ(WordWindowPlacement::fittedFollowCardSize({20, 10}), (PanelSize{80, 36}));
    EXPECT_EQ(WordWindowPlacement::fittedFollowCardSize({300, 54}), (PanelSize{300, 54}));
    EXPECT_EQ(WordWindowPlacement::fittedFollowCardSize({900, 80}), (PanelSize{640, 80}));
}

} // namespace
} // namespace tovrin
