#include "windows/GlobalHotKeyService.h"

#include "ControllerTestSupport.h"
#include "fakes/X11TestClients.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using test::ControllerTest;
using test::OtherWindow;
using test::X11KeyFence;
using test::xdotool;

// Gives `window` the keyboard focus and waits until the server reports it there.
[[nodiscard]] bool focus(test::TestXConnection& x, xcb_window_t window)
{
    xcb_set_input_focus(x.connection(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    return QTest::qWaitFor(
        [&] {
            auto* reply = xcb_get_input_focus_reply(x.connection(), xcb_get_input_focus(x.connection()), nullptr);
            const bool focused = reply && reply->focus == window;
            std::free(reply);
            return focused;
        },
        30000);
}

// The hot keys with openbox and the word windows on screen: every press counts, whichever window
// has the focus, the program's own ones included.
TEST_F(ControllerTest, EveryHotKeyPressCountsWhicheverWindowHasTheFocus)
{
    auto& c = make();
    AppSettings settings;
    settings.displayMode = FloatingDisplayMode::split;
    c.apply(settings);
    c.show(word("serendipity"), false, true);
    ASSERT_TRUE(settle());
    // A top-level window of the program's own that takes the focus, as the main window does.
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    OtherWindow other({500, 400, 200, 150});

    X11KeyFence fence;
    GlobalHotKeyService service;
    int pauses = 0;
    int visibles = 0;
    ASSERT_TRUE(service.configure(
        std::nullopt, std::nullopt, std::nullopt, [&] { ++visibles; }, [] {}, [&] { ++pauses; }, [] {},
        [](const std::string& message) { ADD_FAILURE() << message; }));

    const struct {
        const char* name;
        std::function<xcb_window_t()> window;
    } cases[] = {
        {"the main window", [&] { return static_cast<xcb_window_t>(mainWindow.winId()); }},
        {"the follow card", [&] { return static_cast<xcb_window_t>(c.followPanel()->winId()); }},
        {"the floating window", [&] { return static_cast<xcb_window_t>(c.floatingPanel()->winId()); }},
        {"another program", [&] { return other.id(); }},
    };
    int expected = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(focus(x, k.window()));
        // Two presses in a row of each fixed hot key, each released in between.
        xdotool({"key", "ctrl+alt+p", "ctrl+alt+p", "ctrl+alt+h", "ctrl+alt+h"});
        ASSERT_TRUE(fence.pass());
        ASSERT_TRUE(fence.pass()) << "the fence's own second press";
        expected += 2;
        EXPECT_EQ(pauses, expected);
        EXPECT_EQ(visibles, expected);
    }
}

} // namespace
} // namespace tovrin
