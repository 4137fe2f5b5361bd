/*
 * Tests FloatingPanelController on a private X display run by a window manager: what the follow
 * card's model and the control window's model hold, how wide the two-line card gets, temporary
 * hiding, the split layout with and without the card, when the floating window shows, a card that
 * stays put, opacity under the pointer, and the bar buttons. Each test takes a controller from
 * make(), applies settings, shows a word and waits with settle() before it reads window state.
 * Frames read through frame() count y upwards from the bottom of the 600-high display.
 */
#include "windows/FloatingPanelController.h"

#include "ControllerTestSupport.h"
#include "windows/FloatingControlView.h"
#include "windows/FollowPanelView.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using test::ControllerTest;

// followEnabled goes to floatingWindowEnabled, which switches the card on or off. With the
// defaults both the card and its following of the pointer are on.
AppSettings settingsWith(FloatingDisplayMode mode, bool followEnabled = true, bool followCursor = true)
{
    AppSettings settings;
    settings.displayMode = mode;
    settings.floatingWindowEnabled = followEnabled;
    settings.followCursor = followCursor;
    return settings;
}

TEST_F(ControllerTest, ContentOfBothModels)
{
    auto& c = make();
    EXPECT_EQ(c.currentWord(), WordDisplay::connecting());
    // Before the first apply no window exists; show only fills the models.
    WordDisplay card = word("  apple \n", "  n. a round fruit  ");
    // The full meaning holds a newline and a double space so that the blank folding can be
    // checked.
    card.fullMeaning = "n. a round fruit\n of a tree  of the rose family";
    card.detailText = "";
    c.show(card, true, true);
    EXPECT_EQ(c.followPanel(), nullptr);
    EXPECT_EQ(c.followModel().word(), "apple");
    // The newline plus space and the double space each fold to one space.
    EXPECT_EQ(c.followModel().meaning(), "n. a round fruit of a tree of the rose family")
        << "two-line: the full meaning";
    EXPECT_EQ(c.controlModel().title(), "apple");
    EXPECT_EQ(c.controlModel().meaning(), "n. a round fruit") << "no detail text: the trimmed meaning";
    EXPECT_TRUE(c.controlModel().canSpeak());
    EXPECT_TRUE(c.controlModel().canLookup());

    c.apply(settingsWith(FloatingDisplayMode::single));
    card.detailText = "  detail\n";
    // Without a speech language the control model can no longer speak.
    card.speechLanguage.reset();
    c.show(card, false, true);
    EXPECT_EQ(c.followModel().meaning(), "n. a round fruit") << "single: the trimmed meaning";
    EXPECT_FALSE(c.followModel().multilineWidth().has_value());
    EXPECT_EQ(c.controlModel().meaning(), "  detail\n") << "a detail text is shown untouched";
    EXPECT_FALSE(c.controlModel().canSpeak());

    // A word of blanks never offers look-up.
    c.show(word(" \n "), false, true);
    EXPECT_FALSE(c.controlModel().canLookup());
    // A real word shown with the third argument false also offers no look-up.
    c.show(word("pear"), false, false);
    EXPECT_FALSE(c.controlModel().canLookup());
}

TEST_F(ControllerTest, TwoLineCardWidth)
{
    auto& c = make();
    c.apply(settingsWith(FloatingDisplayMode::twoLine));
    // A missing width gives -1, so any check on it fails instead of throwing.
    const auto widthFor = [&](const std::string& text, const std::string& phonetic, const std::string& meaning) {
        WordDisplay card = word(text, meaning);
        card.phonetic = phonetic;
        c.show(card, false, true);
        return c.followModel().multilineWidth().value_or(-1);
    };
    EXPECT_EQ(widthFor("a", "", "b"), 80) << "never below 80";
    // The first 30 characters; with one more character the meaning is cut and gets an ellipsis, so
    // 31 and 45 characters measure the same.
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    EXPECT_EQ(widthFor("a", "", thirty + "4"), widthFor("a", "", thirty + "456789 and more"))
        << "a meaning is measured as its first 30 characters and an ellipsis";
    // Exactly 30 characters get no ellipsis, so that card is narrower than the one with 31.
    EXPECT_LT(widthFor("a", "", thirty), widthFor("a", "", thirty + "4"));
    EXPECT_GT(widthFor("elephantine", "ˌɛlɪˈfæntaɪn", "x"), widthFor("elephantine", "", "x")) << "the phonetic counts";
    EXPECT_EQ(widthFor("elephantine", " / [ ] ", "x"), widthFor("elephantine", "", "x"))
        << "a phonetic that brackets to nothing adds nothing";
    EXPECT_EQ(widthFor(std::string(200, 'w'), "", "x"), 640) << "at most 640 (the display is 800 wide)";
    // The width equals its own floor, so it is a whole number.
    EXPECT_DOUBLE_EQ(widthFor("word", "", "x"), std::floor(widthFor("word", "", "x"))) << "rounded up to a whole point";
}

TEST_F(ControllerTest, HideAllOverridesEverything)
{
    auto& c = make();
    c.apply(AppSettings());
    ASSERT_TRUE(settle());
    ASSERT_TRUE(c.followPanel()->isVisible());
    ASSERT_TRUE(c.floatingPanel()->isVisible());
    ASSERT_TRUE(c.mouseFollow()->isStarted());

    // Hiding twice must act like hiding once.
    c.setTemporarilyHidden(true);
    c.setTemporarilyHidden(true);
    EXPECT_TRUE(c.isTemporarilyHidden());
    EXPECT_FALSE(c.followPanel()->isVisible());
    EXPECT_FALSE(c.floatingPanel()->isVisible());
    EXPECT_FALSE(c.mouseFollow()->isStarted());
    // Checks the X server's map state, not just Qt's flag: the card's window is really unmapped.
    EXPECT_FALSE(test::isViewable(x, static_cast<xcb_window_t>(c.followPanel()->winId())));

    // Settings changes while hidden keep everything off screen.
    AppSettings other;
    other.displayMode = FloatingDisplayMode::split;
    c.apply(other);
    EXPECT_FALSE(c.followPanel()->isVisible());
    EXPECT_FALSE(c.floatingPanel()->isVisible());

    // One restore is enough after hiding twice.
    c.setTemporarilyHidden(false);
    EXPECT_TRUE(c.followPanel()->isVisible());
    EXPECT_TRUE(c.floatingPanel()->isVisible());
    EXPECT_TRUE(c.mouseFollow()->isStarted());
    ASSERT_TRUE(settle());
}

TEST_F(ControllerTest, ShowWhileHiddenNeitherMovesNorFlashes)
{
    auto& c = make();
    pointer.moveTo(100, 100);
    c.apply(AppSettings());
    ASSERT_TRUE(settle());
    // The place the card had before the hide, for comparison after the pointer has moved.
    const PanelRect before = c.followPanel()->frame();
    c.setTemporarilyHidden(true);
    pointer.moveTo(500, 400);
    c.show(word("quince"), true, true);
    EXPECT_EQ(c.followModel().word(), "quince");
    EXPECT_EQ(c.controlModel().title(), "quince");
    EXPECT_FALSE(c.isFlashing());
    // x and the top edge (maxY) stay put although the pointer moved and a new word came in.
    EXPECT_EQ(c.followPanel()->frame().x, before.x);
    EXPECT_EQ(c.followPanel()->frame().maxY(), before.maxY());

    // Restored, the card goes to the pointer.
    c.setTemporarilyHidden(false);
    const PanelRect after = c.followPanel()->frame();
    // Pointer at (500, 400): x = 500 + 50 = 550. The top edge is 40 below the pointer, so in
    // bottom-up coordinates maxY = 600 − 400 − 40 = 160.
    EXPECT_EQ(after.x, 550);
    EXPECT_EQ(after.maxY(), 600 - 400 - 40);
}

TEST_F(ControllerTest, SplitWithTheCardOffStaysCompact)
{
    auto& c = make();
    c.apply(settingsWith(FloatingDisplayMode::split, false));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(c.controlModel().isExpanded());
    EXPECT_FALSE(c.followPanel()->isVisible());
    EXPECT_TRUE(c.floatingPanel()->isVisible());
    // Without the card the split layout keeps the compact 177 × 32 bar, which cannot be resized.
    EXPECT_EQ(c.floatingPanel()->size(), QSize(177, 32));
    EXPECT_FALSE(c.floatingHost()->isResizable());
    // Only the compact host carries a tooltip; the expanded one has an empty tooltip.
    EXPECT_EQ(c.floatingHost()->toolTip(), "Zentrovia");

    c.apply(settingsWith(FloatingDisplayMode::split, true));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(c.controlModel().isExpanded());
    EXPECT_TRUE(c.followPanel()->isVisible());
    EXPECT_EQ(c.floatingPanel()->size(), QSize(280, 160));
    EXPECT_TRUE(c.floatingHost()->isResizable());
    EXPECT_EQ(c.floatingHost()->toolTip(), "");
    EXPECT_EQ(c.floatingPanel()->minimumSize(), QSize(177, 112));
    // The largest size the expanded window can take is the whole display.
    EXPECT_EQ(c.floatingPanel()->maximumSize(), QSize(800, 600));
}

TEST_F(ControllerTest, PlaybackControlsHiddenPerLayout)
{
    const struct {
        FloatingDisplayMode mode;
        bool followEnabled;
        // Whether the floating window is visible while the playback controls are hidden. In that
        // case only the expanded split layout, with the card on, shows it.
        bool floatingShown;
    } cases[] = {
        {FloatingDisplayMode::single, true, false},
        {FloatingDisplayMode::twoLine, true, false},
        {FloatingDisplayMode::split, true, true},
        {FloatingDisplayMode::split, false, false},
    };
    auto& c = make();
    for (const auto& k : cases) {
        AppSettings settings = settingsWith(k.mode, k.followEnabled);
        settings.playbackControlsVisible = false;
        c.apply(settings);
        EXPECT_EQ(c.floatingPanel()->isVisible(), k.floatingShown)
            << rawValue(k.mode) << (k.followEnabled ? " with the card" : " without the card");
        settings.playbackControlsVisible = true;
        c.apply(settings);
        // With the controls visible, every layout shows the floating window.
        EXPECT_TRUE(c.floatingPanel()->isVisible()) << rawValue(k.mode);
    }
    ASSERT_TRUE(settle());
}

TEST_F(ControllerTest, ACardThatStaysPut)
{
    auto& c = make();
    pointer.moveTo(300, 200);
    c.apply(settingsWith(FloatingDisplayMode::twoLine, true, false));
    ASSERT_TRUE(settle());
    // Never placed by following: at the bottom-left corner of the primary screen.
    EXPECT_EQ(c.followPanel()->frame().x, 0);
    EXPECT_EQ(c.followPanel()->frame().y, 0);
    EXPECT_FALSE(c.mouseFollow()->isStarted());
    EXPECT_FALSE(c.followPanel()->ignoresMouseEvents());

    // Following, then switched off: it stays where following left it.
    AppSettings following = settingsWith(FloatingDisplayMode::twoLine, true, true);
    c.apply(following);
    EXPECT_TRUE(c.followPanel()->ignoresMouseEvents());
    pointer.moveTo(400, 300);
    // Pointer x 400 + 50 = 450.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.followPanel()->frame().x == 450; }, 30000));
    c.apply(settingsWith(FloatingDisplayMode::twoLine, true, false));
    pointer.moveTo(100, 500);
    ASSERT_TRUE(settle());
    EXPECT_EQ(c.followPanel()->frame().x, 450);
    // The top edge is still 40 below the last followed pointer: 600 − 300 − 40 = 260.
    EXPECT_EQ(c.followPanel()->frame().maxY(), 600 - 300 - 40);
}

TEST_F(ControllerTest, FloatingWindowOpacity)
{
    auto& c = make();
    // The bottom-left corner is away from the floating window, so the window starts without hover.
    pointer.moveTo(10, 590);
    AppSettings settings;
    settings.floatingWindowTransparency = 30;
    settings.followWindowTransparency = 95;
    c.apply(settings);
    ASSERT_TRUE(settle());
    // Transparency 30 percent gives alpha 1 − 0.30 = 0.7.
    EXPECT_DOUBLE_EQ(c.floatingPanel()->alpha(), 0.7);
    // The window opacity is compared with a tolerance of one 255th, not exactly.
    EXPECT_NEAR(c.floatingPanel()->windowOpacity(), 0.7, 1.0 / 255);
    // The card's transparency of 95 is held at 80.
    EXPECT_EQ(c.followOpacity()->opacityState().transparencyPercent, 80);
    EXPECT_DOUBLE_EQ(c.followPanel()->windowOpacity(), 1.0) << "the card fades through its view";

    // The pointer over the window makes it opaque, and leaving restores the transparency.
    pointer.moveTo(centreOf(c.floatingView()->barDragHandle()).x(), centreOf(c.floatingView()->barDragHandle()).y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->alpha() == 1.0; }, 30000));
    EXPECT_TRUE(c.floatingPanel()->opacityState().pointerInside);
    pointer.moveTo(10, 590);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->alpha() == 0.7; }, 30000));

    // Ordered out it forgets hover; back under a resting pointer it is emphasized at once.
    pointer.moveTo(centreOf(c.floatingView()->barDragHandle()).x(), centreOf(c.floatingView()->barDragHandle()).y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->opacityState().pointerInside; }, 30000));
    c.setTemporarilyHidden(true);
    EXPECT_FALSE(c.floatingPanel()->opacityState().pointerInside);
    EXPECT_DOUBLE_EQ(c.floatingPanel()->alpha(), 0.7);
    c.setTemporarilyHidden(false);
    // On restore the hover state is taken from where the pointer rests, without waiting for a
    // motion event.
    EXPECT_TRUE(c.floatingPanel()->opacityState().pointerInside);
    EXPECT_DOUBLE_EQ(c.floatingPanel()->alpha(), 1.0);
    EXPECT_DOUBLE_EQ(c.floatingPanel()->windowOpacity(), 1.0);
    ASSERT_TRUE(settle());
}

TEST_F(ControllerTest, ButtonsCallTheirCallbacks)
{
    auto& c = make();
    std::vector<std::string> calls;
    // Each call returns a callback that records its name. The names are string literals, so the
    // captured pointers stay valid.
    const auto log = [&](const char* name) { return [&calls, name] { calls.emplace_back(name); }; };
    c.onOpenMainWindow = log("open");
    c.onPrevious = log("previous");
    c.onTogglePause = log("pause");
    c.onNext = log("next");
    c.onToggleFollowVisibility = log("follow");
    c.onLookup = log("lookup");
    c.apply(AppSettings());
    c.show(word("plum"), false, true);
    ASSERT_TRUE(settle());
    // One click at a time, as a hand clicks.
    for (KVTControlButton* button : c.floatingView()->barButtons()) {
        const QPoint at = centreOf(button);
        const auto before = calls.size();
        pointer.moveTo(at.x(), at.y());
        pointer.click();
        // Waiting for each call before the next click keeps the clicks apart, so none is lost or
        // merged.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() > before; }, 30000)) << testing::PrintToString(calls);
    }
    // This also pins the order in which barButtons() lists the buttons.
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "previous", "pause", "next", "follow", "lookup"}));
    EXPECT_TRUE(placements.empty()) << "no button drags the window";
}

} // namespace
} // namespace tovrin
