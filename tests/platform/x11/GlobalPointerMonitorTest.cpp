#include "platform/x11/GlobalPointerMonitor.h"
#include "platform/x11/X11ActiveWindow.h"

#include "fakes/XTestPointer.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <unistd.h>

namespace tovrin {
namespace {

using test::XTestPointer;
using Kind = PointerEventSource::Kind;

struct Recorded {
    std::vector<PointerEventSource::Event> events;
    PointerEventSource::Handler handler()
    {
        return [this](const PointerEventSource::Event& event) { events.push_back(event); };
    }
    std::vector<Kind> kinds() const
    {
        std::vector<Kind> out;
        for (const auto& e : events) {
            if (out.empty() || out.back() != e.kind || e.kind == Kind::buttonDown || e.kind == Kind::buttonUp) {
                out.push_back(e.kind);
            }
        }
        return out;
    }
};

TEST(GlobalPointerMonitor, TellsMovesDragsAndButtonsFromRawEvents)
{
    auto input = X11RawInput::open();
    ASSERT_TRUE(input);
    GlobalPointerMonitor monitor(input);
    Recorded recorded;
    XTestPointer pointer;
    pointer.moveTo(5, 5);
    ASSERT_TRUE(monitor.install({true, true, true}, recorded.handler()));
    EXPECT_EQ(
        input->selectedMask(), X11RawInput::rawMotion | X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease);

    pointer.moveTo(100, 100);
    pointer.press(1);
    pointer.moveTo(120, 110);
    pointer.release(1);
    pointer.click(4); // a wheel step
    pointer.click(5);
    pointer.press(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.isButtonPressed(); }, 30000));
    EXPECT_EQ(recorded.kinds(),
        (std::vector<Kind>{Kind::moved, Kind::buttonDown, Kind::dragged, Kind::buttonUp, Kind::buttonDown}));
    EXPECT_EQ(recorded.events.back().button, 3u);
    EXPECT_EQ(monitor.position(), QPointF(120, 110));
    pointer.release(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isButtonPressed(); }, 30000));

    monitor.remove();
    EXPECT_EQ(input->selectedMask(), 0u);
    EXPECT_FALSE(monitor.isInstalled());
}

TEST(GlobalPointerMonitor, ButtonsOnlyAndTheHeldButtonsAtInstall)
{
    auto input = X11RawInput::open();
    ASSERT_TRUE(input);
    GlobalPointerMonitor monitor(input);
    Recorded recorded;
    XTestPointer pointer;
    pointer.press(1);
    ASSERT_TRUE(monitor.install({false, true, false}, recorded.handler()));
    EXPECT_TRUE(monitor.isButtonPressed()) << "seeded from the server";
    EXPECT_EQ(input->selectedMask(), X11RawInput::rawButtonPress);
    pointer.release(1);
    pointer.moveTo(300, 200);
    pointer.click(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.events.empty(); }, 30000));
    ASSERT_EQ(recorded.events.size(), 1u);
    EXPECT_EQ(recorded.events[0].kind, Kind::buttonDown);
    EXPECT_EQ(recorded.events[0].button, 2u);
}

TEST(GlobalPointerMonitor, OpensRawInputOfItsOwn)
{
    GlobalPointerMonitor monitor;
    Recorded recorded;
    ASSERT_TRUE(monitor.install({true, false, false}, recorded.handler()));
    XTestPointer pointer;
    pointer.moveTo(40, 40);
    pointer.moveTo(50, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.events.empty(); }, 30000));
    EXPECT_EQ(recorded.events[0].kind, Kind::moved);
    EXPECT_FALSE(monitor.install({}, recorded.handler())) << "nothing to watch";
    EXPECT_FALSE(monitor.isInstalled());
}

TEST(X11ActiveWindow, TheProcessOfTheActiveWindow)
{
    const auto display = X11Display::ofApplication();
    ASSERT_TRUE(display);
    EXPECT_FALSE(X11ActiveWindow::processID(*display)) << "no window manager, no active window";

    QWindow window;
    window.create();
    const std::uint32_t id = static_cast<std::uint32_t>(window.winId());
    auto* atom = xcb_intern_atom_reply(
        display->connection, xcb_intern_atom(display->connection, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_change_property(
        display->connection, XCB_PROP_MODE_REPLACE, display->root, atom->atom, XCB_ATOM_WINDOW, 32, 1, &id);
    EXPECT_EQ(X11ActiveWindow::window(*display), id);
    EXPECT_EQ(X11ActiveWindow::processID(*display), getpid());
    const std::uint32_t none = 0;
    xcb_change_property(
        display->connection, XCB_PROP_MODE_REPLACE, display->root, atom->atom, XCB_ATOM_WINDOW, 32, 1, &none);
    EXPECT_FALSE(X11ActiveWindow::processID(*display));
    std::free(atom);
}

} // namespace
} // namespace tovrin
