/*
 * Checks that WordWindowScreen reports the two offscreen screens and that FloatingPanelController
 * places its windows by them, in y-up coordinates where "right" spans y −540 to 900. The fixture
 * makes a controller on demand and records every placement it publishes. It waits for
 * wordwindows::pendingWaits() to reach zero after each use, so no pending wait outlives a test.
 * Placement tests apply AppSettings and compare frames with values worked out from the screen
 * sizes and the 177 × 32 bar.
 */
#include "windows/WordWindowScreen.h"

#include "TwoScreens.h"
#include "windows/FloatingPanelController.h"
#include "windows/WordWindowTasks.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

namespace screens = test::twoScreens;

// A controller fed by a sampling timer (no X server here); every published placement is kept.
class TwoScreenControllerTest : public testing::Test {
protected:
    ~TwoScreenControllerTest() override
    {
        // The controller goes first so its pending waits can end, then the fixture waits up to 30
        // s for none to remain.
        controller.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return wordwindows::pendingWaits() == 0; }, 30000));
    }

    FloatingPanelController& make()
    {
        // Each call replaces the controller, while `placements` is shared, so a test reads it only
        // for the controller it made last.
        controller = std::make_unique<FloatingPanelController>();
        controller->onFloatingWindowFrameChanged
            = [this](const FloatingWindowPlacement& placement) { placements.push_back(placement); };
        return *controller;
    }

    std::unique_ptr<FloatingPanelController> controller;
    std::vector<FloatingWindowPlacement> placements;
};

TEST(WordWindowScreen, TheApplicationsScreensInQtsOrder)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const auto all = WordWindowScreen::current();
    ASSERT_EQ(all.size(), 2u);
    // No serial number here: each screen is known by its name.
    EXPECT_EQ(all[0].id, "left");
    EXPECT_TRUE(all[0].isMain);
    EXPECT_EQ(all[0].frame, screens::left);
    // The test expects the primary screen's visible frame to be its whole frame here.
    EXPECT_EQ(all[0].visibleFrame, screens::left);
    EXPECT_EQ(all[1].id, "right");
    EXPECT_FALSE(all[1].isMain);
    EXPECT_EQ(all[1].frame, screens::right);
    EXPECT_EQ(WordWindowScreen::currentFrames(), (std::vector<PanelRect>{screens::left, screens::right}));
    // Asking with false leaves each id empty.
    EXPECT_TRUE(WordWindowScreen::current(false)[1].id.empty()) << "identifiers only when asked for";
}

TEST_F(TwoScreenControllerTest, TheFloatingWindowReturnsToItsScreen)
{
    struct Case {
        const char* name;
        std::optional<std::string> screenID;
        std::optional<double> relativeX, relativeY, x, y;
        PanelPoint origin;
    };
    // For a 177 × 32 bar on "right", top right is x = 1440 + 2560 − 177 = 3823 and y = 900 − 32 =
    // 868, and bottom left is (1440, −540). Relative 7 and −3 clamp to 1 and 0. On "left", top
    // right is (1263, 868). With nothing saved the bar sits 40 further in, at (3783, 828) or
    // (1223, 828). Absolute x 5000 clamps to 3823, while y 100 already fits.
    const std::vector<Case> cases{
        {"top right of the saved screen", "right", 1.0, 1.0, {}, {}, {3823, 868}},
        {"bottom left of the saved screen", "right", 0.0, 0.0, {}, {}, {1440, -540}},
        {"relative values clamped into it", "right", 7.0, -3.0, {}, {}, {3823, -540}},
        {"a screen no longer connected: the main one", "gone", 1.0, 1.0, {}, {}, {1263, 868}},
        {"nothing saved on the saved screen: 40 from its top and right", "right", {}, {}, {}, {}, {3783, 828}},
        {"nothing saved at all: 40 from the main screen's top and right", {}, {}, {}, {}, {}, {1223, 828}},
        {"an absolute place kept inside the saved screen", "right", {}, {}, 5000.0, 100.0, {3823, 100}},
    };
    for (const Case& k : cases) {
        auto& c = make();
        AppSettings settings;
        settings.displayMode = FloatingDisplayMode::single;
        settings.meaningWindowScreenID = k.screenID;
        settings.meaningWindowRelativeX = k.relativeX;
        settings.meaningWindowRelativeY = k.relativeY;
        settings.meaningWindowX = k.x;
        settings.meaningWindowY = k.y;
        c.apply(settings);
        EXPECT_TRUE(c.hasPlacedFloatingPanel()) << k.name;
        EXPECT_EQ(c.floatingPanel()->frame(), (PanelRect{k.origin.x, k.origin.y, 177, 32})) << k.name;
        EXPECT_TRUE(placements.empty()) << k.name << ": placing the window publishes nothing";
        // Work still pending after apply() must not publish either, so the list is checked again
        // once no waits remain.
        ASSERT_TRUE(QTest::qWaitFor([] { return wordwindows::pendingWaits() == 0; }, 30000));
        EXPECT_TRUE(placements.empty()) << k.name;
        controller.reset();
    }
}

TEST_F(TwoScreenControllerTest, ALayoutChangeIsPublishedForTheWindowsScreen)
{
    auto& c = make();
    AppSettings settings;
    settings.displayMode = FloatingDisplayMode::single;
    settings.meaningWindowScreenID = "right";
    settings.meaningWindowRelativeX = 1.0;
    settings.meaningWindowRelativeY = 1.0;
    c.apply(settings);
    ASSERT_TRUE(placements.empty());

    // A saved expanded size larger than the window's screen is cut to it.
    settings.displayMode = FloatingDisplayMode::split;
    settings.floatingWindowExpandedWidth = 3000;
    settings.floatingWindowExpandedHeight = 400;
    c.apply(settings);
    // One placement for the compact bar, then one for the expanded window.
    ASSERT_EQ(placements.size(), 2u);
    const FloatingWindowPlacement compact{{3823, 868}, {177, 32}, false, "right", 1.0, 1.0};
    EXPECT_EQ(placements[0], compact);
    // The expanded window keeps the bar's top-right corner.
    const FloatingWindowPlacement expanded{{1440, 900 - 400}, {2560, 400}, true, "right", 0.0, 1.0};
    EXPECT_EQ(placements[1], expanded);
    // The right edge 4000 minus the cut width 2560 gives x 1440, and the top 900 minus 400 gives y
    // 500. The saved expanded width becomes the cut one.
    EXPECT_EQ(c.floatingPanel()->frame(), (PanelRect{1440, 500, 2560, 400}));
    EXPECT_EQ(c.settings().floatingWindowCompactWidth, 177);
    EXPECT_EQ(c.settings().floatingWindowExpandedWidth, 2560);
    EXPECT_EQ(c.settings().meaningWindowScreenID, "right");
}

TEST_F(TwoScreenControllerTest, TheCardStaysOnThePointersScreen)
{
    struct Case {
        const char* name;
        QPoint pointer; // Qt's coordinates (y downwards from the top of both screens)
        // Where the card's top-left corner should be, from the pointer (y-up) and card size.
        double (*x)(double pointerX, double width);
        double (*maxY)(double pointerY, double height);
    };
    const std::vector<Case> cases{
        {"beside the pointer on the main screen", {300, 200}, [](double p, double) { return p + 50; },
            [](double p, double) { return p - 40; }},
        {"flipped left at the second screen's right edge", {3990, 200},
            [](double p, double width) { return p - width - 16; }, [](double p, double) { return p - 40; }},
        {"above the pointer near the second screen's bottom, below the main one", {2000, 1430},
            [](double p, double) { return p + 50; }, [](double p, double height) { return p + 16 + height; }},
        {"on the second screen just right of the main one", {1450, 1000}, [](double p, double) { return p + 50; },
            [](double p, double) { return p - 40; }},
    };
    auto& c = make();
    AppSettings settings;
    settings.displayMode = FloatingDisplayMode::single;
    c.show(WordDisplay::connecting(), false, false);
    c.apply(settings);
    // The card follows the pointer only once mouse following has started.
    ASSERT_TRUE(c.mouseFollow()->isStarted());
    // The card has its final size once the second fitting pass has run.
    ASSERT_TRUE(QTest::qWaitFor([] { return wordwindows::pendingWaits() == 0; }, 30000));
    for (const Case& k : cases) {
        QCursor::setPos(k.pointer);
        const double pointerX = k.pointer.x();
        // Qt's y runs down from the top of both screens, so 900 − y turns it into y-up. Pointer
        // (300, 200) gives 700, so the card's left is 350 and its top 660. Pointer (2000, 1430)
        // gives −530, only 10 above right's bottom at −540, so the card sits above it with its top
        // at −530 + 16 + height.
        const double pointerY = 900 - k.pointer.y();
        // The card's current size feeds the expected position. The wait compares exact doubles, so
        // only the exact place passes.
        const PanelRect before = c.followPanel()->frame();
        const double x = k.x(pointerX, before.width);
        const double maxY = k.maxY(pointerY, before.height);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return c.followPanel()->frame().x == x && c.followPanel()->frame().maxY() == maxY; }, 30000))
            << k.name << ": the card stands at (" << c.followPanel()->frame().x << ", "
            << c.followPanel()->frame().maxY() << "), top-left wanted at (" << x << ", " << maxY << ")";
    }
}

} // namespace
} // namespace tovrin
