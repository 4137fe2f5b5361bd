// The runtime drives the real word windows and the real corner trigger through its ports: the
// word it shows reaches the windows, the control window's buttons and a drag of it come back to
// the runtime, and entering the bottom-left corner hides and restores every window.

#include "app/adapters/FloatingPanelWordWindows.h"

#include "RuntimeHarness.h"
#include "app/adapters/BottomLeftCornerTrigger.h"
#include "fakes/PrivateDesktop.h"
#include "fakes/XTestPointer.h"
#include "windows/BottomLeftCornerService.h"
#include "windows/FloatingControlView.h"
#include "windows/FloatingPanelController.h"
#include "windows/KVTControlButton.h"
#include "windows/KVTDragHandle.h"

#include <QTest>

#include <xcb/xcb.h>

namespace tovrin::test {
namespace {

// The private display is 800 × 600.
constexpr int displayHeight = 600;

// Whether the X server shows the window.
bool isViewable(TestXConnection& x, const QWidget& window)
{
    auto* reply = xcb_get_window_attributes_reply(
        x.connection(), xcb_get_window_attributes(x.connection(), static_cast<xcb_window_t>(window.winId())), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

class WordWindowAdaptersTest : public RuntimeTest {
protected:
    RuntimeHarness& makeWithRealWindows()
    {
        HarnessOptions options;
        options.sampleWords = sampleWords(3);
        options.settingsFile = settingsWith([](AppSettings& settings) {
            settings.intervalSeconds = 600;
            settings.followCursor = false;
            settings.hideAllOnBottomLeftCorner = true;
            settings.displayMode = FloatingDisplayMode::single;
        });
        const auto rawInput = X11RawInput::open();
        options.makeWordWindows = [this, rawInput] {
            auto made = std::make_unique<FloatingPanelWordWindows>(rawInput);
            windows = made.get();
            return made;
        };
        options.makeCornerTrigger = [this, rawInput] {
            auto made = std::make_unique<BottomLeftCornerTrigger>(rawInput);
            corner = made.get();
            return made;
        };
        return make(options);
    }

    FloatingPanelController& controller() { return windows->controller(); }

    [[nodiscard]] bool bothViewable(bool viewable)
    {
        return QTest::qWaitFor(
            [&] {
                return isViewable(x, *controller().followPanel()) == viewable
                    && isViewable(x, *controller().floatingPanel()) == viewable;
            },
            30000);
    }

    XTestPointer pointer;
    TestXConnection x;
    FloatingPanelWordWindows* windows = nullptr;
    BottomLeftCornerTrigger* corner = nullptr;
};

TEST_F(WordWindowAdaptersTest, TheRuntimeDrivesTheRealWindows)
{
    pointer.moveTo(400, 300);
    RuntimeHarness& h = makeWithRealWindows();
    ASSERT_NE(windows, nullptr);
    h.startAndSettle();
    ASSERT_NE(corner, nullptr) << "start-up switches the corner trigger on";
    EXPECT_TRUE(corner->service().isEnabled());
    const auto& entries = h->localExperience()->entries();
    ASSERT_TRUE(h->showLocalExperience(false, false));
    EXPECT_EQ(controller().followModel().word(), QString::fromStdString(entries[0].display.word));
    EXPECT_EQ(controller().controlModel().title(), QString::fromStdString(entries[0].display.word));
    ASSERT_TRUE(bothViewable(true));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller().floatingPanel()));

    // The control window's next button moves the runtime on.
    const QPoint next = centreOf(controller().floatingView()->barButtons()[3]);
    pointer.moveTo(next.x(), next.y());
    pointer.click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->currentWord().word == entries[1].display.word; }, 30000));
    EXPECT_EQ(controller().followModel().word(), QString::fromStdString(entries[1].display.word));

    // A drag of the control window is stored in the runtime's settings.
    const QPoint grip = centreOf(controller().floatingView()->barDragHandle());
    const QPoint start = controller().floatingPanel()->pos();
    pointer.moveTo(grip.x(), grip.y());
    pointer.press();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().floatingPanel()->isDraggingByHand(); }, 30000));
    pointer.moveTo(grip.x() - 150, grip.y() + 100);
    pointer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller().floatingPanel()->isDraggingByHand(); }, 30000));
    const QPoint end = start + QPoint(-150, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->settings().meaningWindowX == end.x(); }, 30000));
    EXPECT_EQ(h->settings().meaningWindowY, displayHeight - end.y() - 32);
    EXPECT_EQ(h->settings().meaningWindowScreenID, "screen");

    // Entering the bottom-left corner hides every window; entering it again restores them.
    pointer.moveTo(0, displayHeight - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->allWindowsHidden(); }, 30000));
    ASSERT_TRUE(bothViewable(false));
    pointer.moveTo(400, 300);
    // The next entry counts once the trigger has seen the pointer leave the corner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return corner->service().entryLatch().armed; }, 30000));
    pointer.moveTo(0, displayHeight - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h->allWindowsHidden(); }, 30000));
    ASSERT_TRUE(bothViewable(true));
}

} // namespace
} // namespace tovrin::test
