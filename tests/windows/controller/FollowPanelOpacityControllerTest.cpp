/*
 * Tests the follow card's opacity as its model publishes it: the rounds of a flash, when a flash
 * starts, how a new word, a hide or switching the card off ends one, and hover on a card that
 * stays put or follows. CardOpacityTest records each value sent by opacityChanged after setup has
 * settled, so setup values are not counted. A flash round publishes a dim value and then the full
 * value. The full value is 1 minus the transparency fraction, and the dim value is 0.55 times
 * that.
 */
#include "windows/FollowPanelOpacityController.h"

#include "ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovrin {
namespace {

using test::ControllerTest;

// The card's flashes and hover, seen as the opacities its view is given. A stand-in compositing
// manager runs, so the card is drawn at the published opacity.
class CardOpacityTest : public ControllerTest {
protected:
    // Declared in the derived class, so it is built after the base's display and window manager
    // and destroyed before them.
    test::FakeCompositingManager compositor;
    std::vector<double> published;

    FloatingPanelController& makeRecording(const AppSettings& settings)
    {
        auto& c = make();
        c.apply(settings);
        EXPECT_TRUE(settle());
        // Connected only after settle(), so the opacities set while the windows were made stay out
        // of published.
        QObject::connect(&c.followModel(), &FollowPanelModel::opacityChanged,
            [this, model = &c.followModel()] { published.push_back(model->opacity()); });
        return c;
    }

    [[nodiscard]] bool flashEnds()
    {
        return QTest::qWaitFor([&] { return !controller->isFlashing(); }, 30000);
    }

    // Round pairs; for example rounds(2) is {0.55, 1, 0.55, 1}, and rounds(1, 0.385, 0.7) is
    // {0.385, 0.7}.
    static std::vector<double> rounds(int count, double dim = 0.55, double full = 1.0)
    {
        std::vector<double> values;
        for (int round = 0; round < count; ++round) {
            values.push_back(dim);
            values.push_back(full);
        }
        return values;
    }
};

// No count gives 3 rounds, 0 or a negative count gives 1, and 7 is held at 3. Transparency 30
// gives full 0.7 and dim 0.7 × 0.55 = 0.385.
TEST_F(CardOpacityTest, FlashRounds)
{
    const struct {
        const char* name;
        std::optional<std::int64_t> flashCount;
        std::optional<std::int64_t> transparency;
        std::vector<double> opacities;
    } cases[] = {
        {"no count: 3 rounds", std::nullopt, std::nullopt, rounds(3)},
        {"0: 1 round", 0, std::nullopt, rounds(1)},
        {"negative: 1 round", -4, std::nullopt, rounds(1)},
        {"2 rounds", 2, std::nullopt, rounds(2)},
        {"7: 3 rounds", 7, std::nullopt, rounds(3)},
        {"transparency 30 dims to 0.385", 1, 30, rounds(1, 0.385, 0.7)},
    };
    for (const auto& k : cases) {
        AppSettings settings;
        settings.flashCount = k.flashCount;
        settings.followWindowTransparency = k.transparency;
        auto& c = makeRecording(settings);
        c.show(word("kiwi"), true, true);
        EXPECT_TRUE(c.isFlashing()) << k.name;
        ASSERT_TRUE(flashEnds()) << k.name;
        ASSERT_EQ(published.size(), k.opacities.size()) << k.name << ": " << testing::PrintToString(published);
        for (std::size_t index = 0; index < published.size(); ++index) {
            EXPECT_NEAR(published[index], k.opacities[index], 1e-12) << k.name << ", value " << index;
        }
        published.clear();
        // Each case gets a new controller; make() replaces this one on the next pass.
        controller.reset();
    }
}

TEST_F(CardOpacityTest, FlashOnlyWhenAskedAndAllowed)
{
    const struct {
        const char* name;
        bool flash;
        bool flashOnWordChange;
        // Each case blocks the flash in one way: the call does not ask for one, the setting is
        // off, or the card is off.
        bool followEnabled;
    } cases[] = {
        {"not asked", false, true, true},
        {"switched off in the settings", true, false, true},
        {"card switched off", true, true, false},
    };
    for (const auto& k : cases) {
        AppSettings settings;
        settings.flashOnWordChange = k.flashOnWordChange;
        settings.floatingWindowEnabled = k.followEnabled;
        auto& c = makeRecording(settings);
        c.show(word("lime"), k.flash, true);
        EXPECT_FALSE(c.isFlashing()) << k.name;
        ASSERT_TRUE(settle());
        EXPECT_TRUE(published.empty()) << k.name;
        controller.reset();
    }
}

TEST_F(CardOpacityTest, ANewFlashReplacesTheRunningOne)
{
    AppSettings settings;
    settings.flashCount = 3;
    auto& c = makeRecording(settings);
    c.show(word("date"), true, true);
    c.show(word("fig"), true, true);
    // The first flash ends now (its cut-short wait resumes it by a posted call); no timer has
    // been handled yet, so the second is still in its first dim phase.
    QCoreApplication::sendPostedEvents();
    // The first flash's dim, its restore to 1.0 as it ends, and the second flash's first dim.
    EXPECT_EQ(published, (std::vector<double>{0.55, 1.0, 0.55}));
    ASSERT_TRUE(flashEnds());
    ASSERT_TRUE(settle());
    // The first dims, the second puts the card back and runs all its rounds; the first one's end
    // leaves the second alone.
    std::vector<double> expected{0.55, 1.0};
    const auto second = rounds(3);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(published, expected);
}

TEST_F(CardOpacityTest, HideAllAndSwitchingTheCardOffEndAFlash)
{
    auto& c = makeRecording(AppSettings());
    c.show(word("pear"), true, true);
    c.setTemporarilyHidden(true);
    EXPECT_FALSE(c.isFlashing());
    // The flash had published its first dim; the hide restored 1.0 and ended it.
    EXPECT_EQ(published, (std::vector<double>{0.55, 1.0}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(published.size(), 2u) << "nothing after the end";

    c.setTemporarilyHidden(false);
    c.show(word("pear"), true, true);
    AppSettings off;
    off.floatingWindowEnabled = false;
    c.apply(off);
    EXPECT_FALSE(c.isFlashing());
    // Switching the card off leaves it fully opaque.
    EXPECT_DOUBLE_EQ(c.followModel().opacity(), 1.0);
}

TEST_F(CardOpacityTest, PointingAtACardThatStaysPutEndsItsFlash)
{
    AppSettings settings;
    settings.followCursor = false;
    settings.flashCount = 3;
    // Transparency 40 gives full 0.6 and dim 0.6 × 0.55 = 0.33.
    settings.followWindowTransparency = 40;
    pointer.moveTo(400, 300);
    auto& c = makeRecording(settings);
    // Only a card that stays put watches for the pointer.
    ASSERT_TRUE(c.followOpacity()->isWatching());
    c.show(word("lemon"), true, true);
    ASSERT_TRUE(c.isFlashing());
    // The pointer arrives while the flash still has its rounds ahead: each round waits for the
    // event loop, which first handles the pointer's arrival.
    const QPoint card = centreOf(c.followPanel());
    pointer.moveTo(card.x(), card.y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.followOpacity()->opacityState().pointerInside; }, 30000));
    EXPECT_FALSE(c.isFlashing());
    EXPECT_DOUBLE_EQ(c.followModel().opacity(), 1.0);
    // Fewer than three dims means the flash did not run all its rounds.
    EXPECT_LT(std::count(published.begin(), published.end(), 0.6 * 0.55), 3) << testing::PrintToString(published);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(published.back(), 1.0);

    // With the pointer resting on it, a new word does not flash it at all.
    published.clear();
    c.show(word("lime"), true, true);
    EXPECT_FALSE(c.isFlashing());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(published.empty());

    // Leaving gives back the transparency.
    pointer.moveTo(400, 300);
    // Back to the full value for transparency 40.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.followModel().opacity() == 0.6; }, 30000));
}

TEST_F(CardOpacityTest, ACardThatFollowsThePointerIsNeverEmphasized)
{
    AppSettings settings;
    settings.followWindowTransparency = 50;
    // The negative offsets put the following card under the pointer.
    settings.windowOffsetX = -10;
    settings.windowOffsetY = -10;
    pointer.moveTo(300, 300);
    auto& c = makeRecording(settings);
    EXPECT_FALSE(c.followOpacity()->isWatching());
    pointer.moveTo(320, 310);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.followPanel()->geometry().contains(QPoint(320, 310)); }, 30000));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(c.followOpacity()->opacityState().pointerInside);
    EXPECT_DOUBLE_EQ(c.followModel().opacity(), 0.5);
    EXPECT_TRUE(published.empty()) << "only transparency and flash changes are published";
}

TEST_F(CardOpacityTest, DraggingACardThatStaysPut)
{
    AppSettings settings;
    settings.followCursor = false;
    auto& c = makeRecording(settings);
    const QPoint start = c.followPanel()->pos();
    const QPoint grip = centreOf(c.followPanel());
    // The window manager takes the drag, so the card moves without the controller placing it.
    ASSERT_TRUE(test::pressUntilTheWindowManagerGrabs(x, pointer, *c.followPanel(), grip));
    for (int step = 1; step <= 5; ++step) {
        pointer.moveTo(grip.x() + step * 40, grip.y() - step * 30);
    }
    pointer.release();
    // Five steps of (40, −30) add up to (200, −150).
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.followPanel()->pos() == start + QPoint(200, -150); }, 30000));
    EXPECT_FALSE(c.followOpacity()->opacityState().isInteracting);
    EXPECT_TRUE(placements.empty()) << "the card's place is not published";
}

TEST_F(CardOpacityTest, ReleasedWhileFlashing)
{
    auto& c = makeRecording(AppSettings());
    c.show(word("plum"), true, true);
    ASSERT_TRUE(c.isFlashing());
    // Destroys the controller mid-flash; the flash's pending waits must still drain on the event
    // loop.
    controller.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return wordwindows::pendingWaits() == 0; }, 30000));
}

} // namespace
} // namespace tovrin
