// The main window and its presenter with openbox managing the windows: the frame stays inside the
// screen, what counts as obscured, and the launch confirmation presenting a minimised or covered
// window once more.

#include "RecordingWebSurface.h"
#include "RuntimeHarness.h"

#include "app/mainwindow/KVTMainWindowPresenter.h"
#include "app/mainwindow/ZentroviaMainWindow.h"
#include "fakes/PrivateDesktop.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11WindowOcclusion.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace tovrin::test {
namespace {

// The 32-bit values of a window's property.
std::vector<std::uint32_t> property32(TestXConnection& x, xcb_window_t window, const std::string& name)
{
    auto* reply = xcb_get_property_reply(x.connection(),
        xcb_get_property(x.connection(), 0, window, x.atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// The client windows from bottom to top, as the window manager stacks them.
std::vector<std::uint32_t> stacking(TestXConnection& x)
{
    return property32(x, x.root(), "_NET_CLIENT_LIST_STACKING");
}

// Whether the window manager has taken `window` in: mapped in its frame, with the frame's extents
// published. Until then another client sees it in the stacking list but not yet where it covers.
bool isManaged(TestXConnection& x, xcb_window_t window)
{
    auto* attributes
        = xcb_get_window_attributes_reply(x.connection(), xcb_get_window_attributes(x.connection(), window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable && property32(x, window, "_NET_FRAME_EXTENTS").size() == 4;
}

// Whether `upper` is stacked above `lower`.
bool isAbove(TestXConnection& x, xcb_window_t upper, xcb_window_t lower)
{
    const auto list = stacking(x);
    const auto u = std::find(list.begin(), list.end(), upper);
    const auto l = std::find(list.begin(), list.end(), lower);
    return u != list.end() && l != list.end() && u > l;
}

// Another program's window at a place of its choice (openbox honours a user-given position),
// taking the keyboard focus or not.
class PlacedWindow {
public:
    PlacedWindow(TestXConnection& x, QRect geometry, bool takesFocus = true)
        : x_(x)
    {
        xcb_connection_t* c = x_.connection();
        window_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.root(), static_cast<std::int16_t>(geometry.x()),
            static_cast<std::int16_t>(geometry.y()), static_cast<std::uint16_t>(geometry.width()),
            static_cast<std::uint16_t>(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
            nullptr);
        // WM_NORMAL_HINTS: user-specified position and size.
        std::uint32_t hints[18]
            = {1 | 2, static_cast<std::uint32_t>(geometry.x()), static_cast<std::uint32_t>(geometry.y()),
                static_cast<std::uint32_t>(geometry.width()), static_cast<std::uint32_t>(geometry.height())};
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        const std::uint32_t wmHints[9] = {1, takesFocus ? 1u : 0u, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
        xcb_map_window(c, window_);
        xcb_flush(c);
    }
    ~PlacedWindow()
    {
        xcb_destroy_window(x_.connection(), window_);
        xcb_flush(x_.connection());
    }
    PlacedWindow(const PlacedWindow&) = delete;
    PlacedWindow& operator=(const PlacedWindow&) = delete;

    xcb_window_t id() const noexcept { return window_; }

private:
    TestXConnection& x_;
    xcb_window_t window_ = 0;
};

X11Display applicationDisplay()
{
    const auto display = X11Display::ofApplication();
    EXPECT_TRUE(display.has_value());
    return display.value_or(X11Display{});
}

bool isObscured(const QWidget& window)
{
    return X11WindowOcclusion::isObscured(applicationDisplay(), static_cast<std::uint32_t>(window.winId()));
}

// Asks the window manager to minimise `window` (ICCCM WM_CHANGE_STATE to IconicState).
void minimise(TestXConnection& x, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atom("WM_CHANGE_STATE");
    message.data.data32[0] = 3; // IconicState
    xcb_send_event(x.connection(), 0, x.root(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(x.connection());
}

// The size of `window` on the X server.
QSize serverSize(TestXConnection& x, xcb_window_t window)
{
    auto* geometry = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), window), nullptr);
    const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
    std::free(geometry);
    return size;
}

// The frame of a managed `window` on the X server: the window's place on the screen grown by the
// frame extents the window manager published; none before they are published.
std::optional<QRect> frameOnServer(TestXConnection& x, xcb_window_t window)
{
    const auto extents = property32(x, window, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
    auto* origin = xcb_translate_coordinates_reply(
        x.connection(), xcb_translate_coordinates(x.connection(), window, x.root(), 0, 0), nullptr);
    const QSize size = serverSize(x, window);
    std::optional<QRect> frame;
    if (extents.size() == 4 && origin && size.isValid()) {
        frame = QRect(QPoint(origin->dst_x, origin->dst_y), size)
                    .marginsAdded(QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                        static_cast<int>(extents[1]), static_cast<int>(extents[3])));
    }
    std::free(origin);
    return frame;
}

// Waits, without running the application's events, until the X server shows `condition`.
[[nodiscard]] bool waitOnTheServer(const std::function<bool()>& condition)
{
    for (int round = 0; round < 3000; ++round) {
        if (condition()) {
            return true;
        }
        QTest::qSleep(10);
    }
    return false;
}

class WindowManagerTest : public RuntimeTest {
protected:
    PrivateWindowManager windowManager;
    TestXConnection x;
};

TEST_F(WindowManagerTest, TheMainWindowsFrameStaysInsideTheScreen)
{
    HarnessOptions options;
    options.recordingSleep = true;
    options.settingsFile = slowRotation();
    make(options);
    KVTMainWindowPresenter presenter;
    ZentroviaMainWindow window(
        runtime(), presenter, [](QWidget* parent) { return std::make_unique<RecordingWebSurface>(parent); });
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GT(1036 * 980, available.width() * available.height()) << "the default size must not fit the screen";

    // The window manager's title bar and borders are part of what must fit, as the X server shows
    // them: Qt's own frame geometry may lag behind what the window manager published.
    const auto fits = [&] {
        const std::optional<QRect> frame = frameOnServer(x, static_cast<xcb_window_t>(window.winId()));
        return frame && frame->height() > window.height() && available.contains(*frame);
    };
    const auto where = [&] {
        const std::optional<QRect> frame = frameOnServer(x, static_cast<xcb_window_t>(window.winId()));
        return frame ? std::to_string(frame->y()) + "+" + std::to_string(frame->height()) : std::string("unknown");
    };
    for (int shown = 1; shown <= 2; ++shown) {
        SCOPED_TRACE(shown == 1 ? "first shown" : "shown again");
        ASSERT_TRUE(presenter.show());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitFor(fits, 30000)) << "frame " << where() << ", inner height " << window.height()
                                                  << ", available " << available.y() << "+" << available.height();
        EXPECT_GE(window.height(), window.minimumHeight());
        if (shown == 1) {
            QTest::qWait(200);
            QDir().mkpath(QStringLiteral(TOVRIN_SCREENSHOT_DIR));
            const QString path = QStringLiteral(TOVRIN_SCREENSHOT_DIR "/main-window-frame.png");
            EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
            std::cout << "screenshot: " << path.toStdString() << std::endl;
        }
        window.hide();
        window.resize(1036, 980);
    }

    // The window manager may carry out a resize beyond the screen after the frame was bounded (one
    // asked for before the frame was known): the window is bounded again. Qt keeps only the last of
    // the configure notifications waiting for a window, so the test's own resize must come after
    // the window manager carried out the window's requests (else one of those, carried out after
    // it, hides it from the window), and the test watches the server's notifications itself.
    ASSERT_TRUE(presenter.show());
    ASSERT_TRUE(QTest::qWaitFor(fits, 30000));
    const auto id = static_cast<xcb_window_t>(window.winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverSize(x, id) == window.size(); }, 30000))
        << "the window manager never carried out the window's own size";
    const std::uint32_t structure[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(x.connection(), id, XCB_CW_EVENT_MASK, structure);
    const std::uint32_t tooLarge[] = {1036, 980};
    xcb_configure_window(x.connection(), id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, tooLarge);
    xcb_flush(x.connection());
    int largest = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(x.connection())) {
                const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY && configure->window == id) {
                    largest = std::max<int>(largest, configure->height);
                }
                std::free(event);
            }
            return largest > available.height();
        },
        30000))
        << "the window manager never made the window taller than the screen";
    EXPECT_TRUE(QTest::qWaitFor([&] { return fits() && serverSize(x, id) == window.size(); }, 30000))
        << "frame " << where() << ", inner height " << window.height() << ", on the server "
        << serverSize(x, id).height();
}

TEST_F(WindowManagerTest, ObscuredWhenHiddenOrCoveredWhole)
{
    QWidget subject;
    subject.setWindowTitle(QStringLiteral("subject"));
    subject.setGeometry(200, 150, 300, 200);
    subject.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&subject));
    const auto id = static_cast<xcb_window_t>(subject.winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stacking(x).empty() && stacking(x).back() == id; }, 30000));
    EXPECT_FALSE(isObscured(subject)) << "alone on the screen";

    const struct {
        const char* name;
        std::vector<QRect> covers;
        bool obscured;
    } cases[] = {
        {"a window beside it", {{550, 150, 200, 200}}, false},
        {"a window over its left half", {{150, 100, 200, 300}}, false},
        {"a window over all but its title bar", {{150, 170, 400, 300}}, false},
        {"a larger window", {{100, 50, 500, 400}}, true},
        {"two windows together", {{100, 50, 250, 400}, {330, 50, 300, 400}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<PlacedWindow>> covers;
        for (const QRect& rect : c.covers) {
            covers.push_back(std::make_unique<PlacedWindow>(x, rect));
            const xcb_window_t cover = covers.back()->id();
            ASSERT_TRUE(QTest::qWaitFor([&] { return isManaged(x, cover) && isAbove(x, cover, id); }, 30000));
        }
        EXPECT_EQ(isObscured(subject), c.obscured);
        covers.clear();
        subject.raise();
        subject.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stacking(x).back() == id; }, 30000));
    }

    minimise(x, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return subject.isMinimized(); }, 30000));
    EXPECT_TRUE(isObscured(subject)) << "minimised";
}

// A launch whose window is on screen when shown, and then minimised or covered by another
// program's window before the confirmation looks: the window is presented once more.
TEST_F(WindowManagerTest, TheLaunchConfirmationPresentsAHiddenWindowOnceMore)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("main"));
    window.setGeometry(200, 150, 300, 200);
    KVTMainWindowPresenter presenter;
    presenter.bind(&window);
    ASSERT_TRUE(presenter.show());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_connection_t* qt = applicationDisplay().connection;

    std::unique_ptr<PlacedWindow> cover;
    const struct {
        const char* name;
        std::function<void()> hide;
        std::function<bool()> hidden;
    } cases[] = {
        {"minimised", [&] { minimise(x, id); },
            [&] {
                const auto state = property32(x, id, "_NET_WM_STATE");
                return std::find(state.begin(), state.end(), x.atom("_NET_WM_STATE_HIDDEN")) != state.end();
            }},
        // A window that takes no focus: the main window stays the active one.
        {"covered by another program's window",
            [&] { cover = std::make_unique<PlacedWindow>(x, QRect(100, 50, 500, 400), false); },
            [&] { return cover && isManaged(x, cover->id()) && isAbove(x, cover->id(), id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ended = false;
        const auto connection
            = QObject::connect(&presenter, &KVTMainWindowPresenter::launchPresentationEnded, [&] { ended = true; });
        presenter.showOnLaunch({});
        // The presenter's requests reach the window manager before the window is hidden; the
        // application's events wait meanwhile, so the confirmation cannot look before.
        xcb_flush(qt);
        ASSERT_TRUE(waitOnTheServer([&] { return !stacking(x).empty() && stacking(x).back() == id; }));
        c.hide();
        ASSERT_TRUE(waitOnTheServer(c.hidden));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
        QObject::disconnect(connection);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !isObscured(window) && window.isActiveWindow(); }, 10000))
            << "presented once more";
        cover.reset();
    }
}

} // namespace
} // namespace tovrin::test
