/*
 * Checks the two word windows, the follow card and the floating control window, under openbox
 * (ControllerTest) and with no window manager (BareControllerTest). Each test builds a controller
 * with make(), applies settings, waits for settle() and then reads the outcome back from the X
 * server rather than trusting Qt's own state. The checks cover the window-manager hints, focus
 * that stays with another program, staying on every desktop after each way of hiding and showing,
 * the click-through input region, masks and opacity with and without compositing, and dragging the
 * control bar.
 */
#include "windows/KVTPanelWindow.h"

#include "ControllerTestSupport.h"
#include "fakes/VirtualDesktops.h"
#include "windows/FloatingControlView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <xcb/shape.h>

namespace tovrin {
namespace {

using test::BareControllerTest;
using test::ControllerTest;
using test::OtherWindow;
using test::property32;

// Linear search over a 32-bit property read with property32; an empty list gives false.
bool contains(const std::vector<std::uint32_t>& values, std::uint32_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// What the window manager is told about both word windows, read back from the server.
void expectWordWindowHints(test::TestXConnection& x, const KVTPanelWindow& panel)
{
    const auto window = static_cast<xcb_window_t>(panel.winId());
    const std::string name = panel.objectName().toStdString();
    // Both windows must ask to stay above others.
    EXPECT_TRUE(contains(property32(x, window, x.atom("_NET_WM_STATE")), x.atom("_NET_WM_STATE_ABOVE"))) << name;
    const auto types = property32(x, window, x.atom("_NET_WM_WINDOW_TYPE"));
    // Asserted before front(), which would be undefined on an empty list.
    ASSERT_FALSE(types.empty()) << name;
    EXPECT_EQ(types.front(), x.atom("_NET_WM_WINDOW_TYPE_UTILITY")) << name;
    const auto hints = property32(x, window, XCB_ATOM_WM_HINTS);
    // WM_HINTS is read as 32-bit words: word 0 holds the flags and word 1 the input field, so at
    // least two words are needed before indexing.
    ASSERT_GE(hints.size(), 2u) << name;
    // Bit 0 of the flags marks the input field as meaningful; without it a window manager may
    // ignore the zero that follows.
    EXPECT_TRUE(hints[0] & 1u) << name << ": the input hint is set";
    EXPECT_EQ(hints[1], 0u) << name << ": and says no input";
    // A _NET_WM_DESKTOP of 0xFFFFFFFF asks for the window on all desktops.
    EXPECT_EQ(property32(x, window, x.atom("_NET_WM_DESKTOP")), std::vector<std::uint32_t>{0xFFFFFFFF})
        << name << ": on every desktop";
}

TEST_F(ControllerTest, WordWindowsNeverTakeTheFocus)
{
    // Another window is made active first, so each later check can tell whether the focus stayed
    // with it.
    OtherWindow other;
    ASSERT_TRUE(other.activate());
    auto& c = make();
    AppSettings settings;
    // A card that stays put takes clicks instead of letting them through (see
    // ClickThroughSwitchesOnTheShownCard), so the click on it can be tested.
    settings.followCursor = false;
    c.apply(settings);
    c.show(word("fig"), true, true);
    ASSERT_TRUE(settle());
    expectWordWindowHints(x, *c.followPanel());
    expectWordWindowHints(x, *c.floatingPanel());
    EXPECT_EQ(other.focus(), other.id()) << "after showing";

    // A click on the control window's button and one on the card.
    int nexts = 0;
    c.onNext = [&] { ++nexts; };
    // The fourth bar button is the one this test expects to run onNext; the wait below proves the
    // click reached it.
    const QPoint next = centreOf(c.floatingView()->barButtons()[3]);
    pointer.moveTo(next.x(), next.y());
    pointer.click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nexts == 1; }, 30000));
    EXPECT_EQ(other.focus(), other.id()) << "after a click on the control window";
    const QPoint card = centreOf(c.followPanel());
    pointer.moveTo(card.x(), card.y());
    // A right click; the wait is on pointerInside, which shows that the card saw the pointer
    // arrive.
    pointer.click(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.followOpacity()->opacityState().pointerInside; }, 30000));
    EXPECT_EQ(other.focus(), other.id()) << "after a click on the card";
    // Neither click went through to the other window.
    EXPECT_EQ(other.buttonPresses(), 0);
}

TEST_F(BareControllerTest, HintsWithoutAWindowManager)
{
    auto& c = make();
    c.apply(AppSettings());
    // Without a window manager the same hints must still be on the windows, set by the program
    // itself.
    ASSERT_TRUE(settle());
    expectWordWindowHints(x, *c.followPanel());
    expectWordWindowHints(x, *c.floatingPanel());
}

// Every road by which the word windows leave the screen and come back: a window manager forgets
// the desktop of a window that is withdrawn, so each showing must tell it again. After each road
// a desktop switch (as a pager asks for it) leaves both windows on screen, on every desktop.
TEST_F(ControllerTest, WordWindowsStayOnEveryDesktopAfterAnyHideAndShow)
{
    AppSettings staying;
    staying.followCursor = false;
    // cardOff and barOff each differ from staying in one setting, so applying staying again undoes
    // exactly that change.
    AppSettings cardOff = staying;
    cardOff.floatingWindowEnabled = false;
    AppSettings barOff = staying;
    barOff.playbackControlsVisible = false;
    const struct Case {
        const char* name;
        std::function<void(FloatingPanelController&)> hide;
        std::function<void(FloatingPanelController&)> show;
        // Whether the window manager has withdrawn the hidden windows before they are shown;
        // else it is held still until they are shown again, and withdraws them only then.
        bool withdrawnBeforeShow = true;
        // A screenshot taken on the other desktop, none when empty.
        const char* screenshot = "";
    } cases[] = {
        {"shown for the first time", nullptr, nullptr},
        {"the card toggled off and on (the hide hot key, the tray's item)", [&](auto& c) { c.apply(cardOff); },
            [&](auto& c) { c.apply(staying); }},
        {"both hidden by hide-all and shown again", [](auto& c) { c.setTemporarilyHidden(true); },
            [](auto& c) { c.setTemporarilyHidden(false); }, true, "word-windows-on-another-desktop-after-hide-all"},
        {"hide-all, the card toggled while hidden, shown again",
            [&](auto& c) {
                c.setTemporarilyHidden(true);
                c.apply(cardOff);
            },
            [&](auto& c) {
                c.apply(staying);
                c.setTemporarilyHidden(false);
            }},
        {"the control bar hidden by its setting and shown again", [&](auto& c) { c.apply(barOff); },
            [&](auto& c) { c.apply(staying); }},
        {"both hidden and shown through their native windows (as our windows are for a screen grab)",
            [](auto& c) {
                c.followPanel()->windowHandle()->hide();
                c.floatingPanel()->windowHandle()->hide();
            },
            [](auto& c) {
                c.followPanel()->windowHandle()->show();
                c.floatingPanel()->windowHandle()->show();
            }},
        {"both hidden by hide-all and shown again while the window manager is busy",
            [](auto& c) { c.setTemporarilyHidden(true); }, [](auto& c) { c.setTemporarilyHidden(false); }, false},
    };
    test::VirtualDesktops desktops;
    for (const Case& road : cases) {
        SCOPED_TRACE(road.name);
        // Each road gets its own controller from make() and shows the same word before hiding.
        auto& c = make();
        c.apply(staying);
        c.show(word("fig"), false, true);
        ASSERT_TRUE(settle());
        const std::vector<KVTPanelWindow*> panels{c.followPanel(), c.floatingPanel()};
        if (road.hide) {
            // While held, the window manager acts on nothing; hide and show both reach it before
            // it runs, and reset() below lets it go.
            std::optional<test::HeldWindowManager> held;
            if (!road.withdrawnBeforeShow) {
                held.emplace();
            }
            road.hide(c);
            if (road.withdrawnBeforeShow) {
                // The server has taken the hidden windows off before the fence is asked for.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        // A panel still visible to Qt passes at once (the control window when only
                        // the card is toggled off); a hidden one passes only once the server no
                        // longer reports it viewable.
                        return std::all_of(panels.begin(), panels.end(), [&](KVTPanelWindow* panel) {
                            return panel->isVisible()
                                || !desktops.isViewable(static_cast<xcb_window_t>(panel->winId()));
                        });
                    },
                    30000));
                // After the withdraw is on the server, the fence makes sure the window manager has
                // also handled it before the windows are shown again.
                ASSERT_TRUE(desktops.fence());
            }
            road.show(c);
            held.reset();
            ASSERT_TRUE(settle());
        }
        // A desktop switch like the one a pager asks for; each window must stay visible, viewable
        // and marked for all desktops.
        ASSERT_TRUE(desktops.switchTo(1));
        for (KVTPanelWindow* panel : panels) {
            const auto window = static_cast<xcb_window_t>(panel->winId());
            const std::string name = panel->objectName().toStdString();
            EXPECT_TRUE(panel->isVisible()) << name;
            EXPECT_TRUE(desktops.isViewable(window)) << name << ": still on screen on another desktop";
            EXPECT_EQ(desktops.desktopOf(window), test::VirtualDesktops::allDesktops) << name;
        }
        // Only the hide-all road names a screenshot; grabWindow(0) captures the whole screen after
        // settling.
        if (*road.screenshot != '\0') {
            ASSERT_TRUE(settle());
            test::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), road.screenshot);
        }
        // Back on desktop 0, so the next road starts where this one did.
        ASSERT_TRUE(desktops.switchTo(0));
    }
}

// The input region the server holds for a window: none while it lets every click through.
int inputRectangles(test::TestXConnection& x, WId window)
{
    auto* reply = xcb_shape_get_rectangles_reply(x.connection(),
        xcb_shape_get_rectangles(x.connection(), static_cast<xcb_window_t>(window), XCB_SHAPE_SK_INPUT), nullptr);
    // A failed request gives -1, so it never passes as either "no rectangles" (0) or "some" (>0).
    const int count = reply ? xcb_shape_get_rectangles_rectangles_length(reply) : -1;
    std::free(reply);
    return count;
}

// Without a window manager nothing stands between the card and the window below it.
TEST_F(BareControllerTest, ClickThroughSwitchesOnTheShownCard)
{
    OtherWindow other;
    auto& c = make();
    // The card's top-left corner 10 left of and 10 above the pointer: the pointer is on the card.
    AppSettings settings;
    // With the pointer at (300, 300) the card's top-left corner lands at (290, 290), so the
    // pointer is on the card.
    settings.windowOffsetX = -10;
    settings.windowOffsetY = -10;
    pointer.moveTo(300, 300);
    c.apply(settings);
    ASSERT_TRUE(settle());
    const WId card = c.followPanel()->winId();
    // The card follows the pointer, so the click waits until the card has moved under the new
    // position; a right click keeps it from running any action.
    const auto clickOnCard = [&] {
        const QPoint at = centreOf(c.followPanel());
        pointer.moveTo(at.x(), at.y());
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.followPanel()->geometry().contains(at); }, 30000));
        pointer.click(3);
    };

    // A card that follows the pointer ignores mouse events from the start.
    ASSERT_TRUE(c.followPanel()->ignoresMouseEvents());
    clickOnCard();
    EXPECT_EQ(other.buttonPresses(), 1) << "a card that follows the pointer lets the click through";

    settings.followCursor = false;
    c.apply(settings);
    // Switching followCursor off turns click-through off without a new window.
    EXPECT_FALSE(c.followPanel()->ignoresMouseEvents());
    // The count stays at 1: the card took this click.
    clickOnCard();
    EXPECT_EQ(other.buttonPresses(), 1) << "a card that stays put takes the click";

    settings.followCursor = true;
    c.apply(settings);
    clickOnCard();
    // Click-through is back, so the other window's count reaches 2.
    EXPECT_EQ(other.buttonPresses(), 2);
    EXPECT_EQ(c.followPanel()->winId(), card) << "switched live, never re-created";
    EXPECT_TRUE(test::isViewable(x, static_cast<xcb_window_t>(card)));
}

// Under a window manager the card's own input region switches the same way, on the mapped window.
// (openbox keeps its frame around the card clickable, so there the click itself does not reach
// the window below.)
TEST_F(ControllerTest, ClickThroughIsTheCardsInputRegion)
{
    auto& c = make();
    c.apply(AppSettings());
    ASSERT_TRUE(settle());
    const WId card = c.followPanel()->winId();
    // The default settings follow the cursor, so the card's input region on the server has no
    // rectangles.
    EXPECT_EQ(inputRectangles(x, card), 0);
    AppSettings staying;
    staying.followCursor = false;
    c.apply(staying);
    // Polled because the region changes on the server after apply returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inputRectangles(x, card) > 0; }, 30000));
    c.apply(AppSettings());
    EXPECT_TRUE(QTest::qWaitFor([&] { return inputRectangles(x, card) == 0; }, 30000));
    EXPECT_EQ(c.followPanel()->winId(), card);
    EXPECT_TRUE(test::isViewable(x, static_cast<xcb_window_t>(card)));
    // Changing the input region must not drop the all-desktops marking.
    EXPECT_EQ(property32(x, static_cast<xcb_window_t>(card), x.atom("_NET_WM_DESKTOP")),
        std::vector<std::uint32_t>{0xFFFFFFFF})
        << "still on every desktop";
}

TEST_F(ControllerTest, CompositingDecidesMasksAndTheCardsPaintedOpacity)
{
    auto& c = make();
    AppSettings settings;
    // A transparency of 30 becomes an opacity of 1 − 0.3 = 0.7.
    settings.followWindowTransparency = 30;
    c.apply(settings);
    ASSERT_TRUE(settle());
    // Under Xvfb nobody composes: the corners are cut and the card is painted opaque.
    EXPECT_FALSE(c.isCompositing());
    EXPECT_FALSE(c.followPanel()->mask().isEmpty());
    EXPECT_FALSE(c.floatingPanel()->mask().isEmpty());
    EXPECT_FALSE(c.floatingPanel()->mask().contains(QPoint(0, 0))) << "the rounded corner is cut";
    EXPECT_TRUE(c.floatingPanel()->mask().contains(QPoint(88, 16)));
    // Without compositing, 0.7 is still published (value_or(-1) makes "none published" fail), but
    // the view paints at 1.0.
    EXPECT_DOUBLE_EQ(c.followOpacity()->lastPublishedOpacity().value_or(-1), 0.7);
    EXPECT_DOUBLE_EQ(c.followModel().opacity(), 1.0);

    // With a compositing manager the card fades through its view and keeps its corners.
    test::FakeCompositingManager compositor;
    // Compositing is checked again only when asked, so the new compositor is seen only after this
    // call.
    c.updateVisibility();
    EXPECT_TRUE(c.isCompositing());
    // With a compositor the masks are dropped, and the view itself paints the card at 0.7.
    EXPECT_TRUE(c.followPanel()->mask().isEmpty());
    EXPECT_TRUE(c.floatingPanel()->mask().isEmpty());
    EXPECT_DOUBLE_EQ(c.followModel().opacity(), 0.7);
}

TEST_F(ControllerTest, DraggingTheControlBarThroughTheWindowManager)
{
    auto& c = make();
    c.apply(AppSettings());
    ASSERT_TRUE(settle());
    const QPoint grip = centreOf(c.floatingView()->barDragHandle());
    const QPoint start = c.floatingPanel()->pos();
    // Presses on the grip until openbox takes over the move, so the drag is done by the window
    // manager.
    ASSERT_TRUE(test::pressUntilTheWindowManagerGrabs(x, pointer, *c.floatingPanel(), grip));
    // Ten steps of (−20, +15) add up to (−200, +150), the offset checked below.
    for (int step = 1; step <= 10; ++step) {
        pointer.moveTo(grip.x() - step * 20, grip.y() + step * 15);
    }
    pointer.release();
    const QPoint end = start + QPoint(-200, 150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->pos() == end; }, 30000))
        << "at " << c.floatingPanel()->pos().x() << ", " << c.floatingPanel()->pos().y() << "; the server shows "
        << test::serverPosition(x, *c.floatingPanel()).x() << ", " << test::serverPosition(x, *c.floatingPanel()).y()
        << "; wanted " << end.x() << ", " << end.y();
    // The placement is reported after the move ends, so the wait is for one whose x matches the
    // end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !placements.empty() && placements.back().origin.x == end.x(); }, 30000));
    const FloatingWindowPlacement& last = placements.back();
    // The stored y is 600 minus the panel's top minus 32, counted the other way from the widget's
    // y; a top of 400 would store 168.
    EXPECT_EQ(last.origin.y, 600 - end.y() - 32);
    EXPECT_FALSE(last.isExpanded);
    EXPECT_EQ(last.screenID, "screen");
    EXPECT_EQ(c.settings().meaningWindowX, end.x()) << "the controller keeps its own copy in step";
    // Once the drag ends, the panel no longer counts as being interacted with.
    EXPECT_FALSE(c.floatingPanel()->opacityState().isInteracting);
}

TEST_F(BareControllerTest, DraggingTheControlBarByHand)
{
    auto& c = make();
    c.apply(AppSettings());
    ASSERT_TRUE(settle());
    const QPoint grip = centreOf(c.floatingView()->barDragHandle());
    const QPoint start = c.floatingPanel()->pos();
    pointer.moveTo(grip.x(), grip.y());
    pointer.press();
    // With no window manager the panel moves itself; the wait is for its own drag to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.floatingPanel()->isDraggingByHand(); }, 30000));
    // The moves in between don't matter; only the last offset, (−300, +200), decides where the
    // panel ends up.
    pointer.moveTo(grip.x() - 100, grip.y() + 50);
    pointer.moveTo(grip.x() - 300, grip.y() + 200);
    pointer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.floatingPanel()->isDraggingByHand(); }, 30000));
    const QPoint end = start + QPoint(-300, 200);
    EXPECT_EQ(c.floatingPanel()->pos(), end);
    // Asserted first, since back() on an empty list would be undefined.
    ASSERT_FALSE(placements.empty());
    EXPECT_EQ(placements.back().origin.x, end.x());
    EXPECT_EQ(placements.back().origin.y, 600 - end.y() - 32);
}

} // namespace
} // namespace tovrin
