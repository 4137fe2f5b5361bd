#pragma once

#include "fakes/PrivateDesktop.h"
#include "fakes/XTestPointer.h"
#include "windows/FloatingPanelController.h"
#include "windows/WordWindowTasks.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace tovrin {

inline std::ostream& operator<<(std::ostream& out, const PanelPoint& point)
{
    return out << "(" << point.x << ", " << point.y << ")";
}

inline std::ostream& operator<<(std::ostream& out, const PanelRect& rect)
{
    return out << "(" << rect.x << ", " << rect.y << ", " << rect.width << " × " << rect.height << ")";
}

namespace test {

// The private display is 800 × 600.
constexpr int displayWidth = 800;
constexpr int displayHeight = 600;

// Another program's top-level window on the display: it can be activated through the window
// manager and counts the button presses that reach it.
class OtherWindow {
public:
    explicit OtherWindow(QRect geometry = {0, 0, displayWidth, displayHeight})
    {
        xcb_connection_t* c = x_.connection();
        window_ = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.root(), static_cast<std::int16_t>(geometry.x()),
            static_cast<std::int16_t>(geometry.y()), static_cast<std::uint16_t>(geometry.width()),
            static_cast<std::uint16_t>(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_EVENT_MASK, &events);
        const std::string name = "other program";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(name.size()), name.data());
        // WM_HINTS: it takes the keyboard focus (input hint true).
        const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        xcb_map_window(c, window_);
        roundTrip();
    }

    xcb_window_t id() const noexcept { return window_; }
    TestXConnection& x() noexcept { return x_; }

    // Asks the window manager to activate the window and waits until it has the focus.
    [[nodiscard]] bool activate()
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window_)});
        return QTest::qWaitFor([&] { return focus() == window_; }, 30000);
    }

    // The window that has the keyboard focus.
    xcb_window_t focus()
    {
        auto* reply = xcb_get_input_focus_reply(x_.connection(), xcb_get_input_focus(x_.connection()), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t{XCB_NONE};
        std::free(reply);
        return window;
    }

    // The button presses that reached the window so far (everything the server sent before now).
    int buttonPresses()
    {
        roundTrip();
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_.connection())) {
            if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                ++presses_;
            }
            std::free(event);
        }
        return presses_;
    }

private:
    void roundTrip()
    {
        std::free(xcb_get_input_focus_reply(x_.connection(), xcb_get_input_focus(x_.connection()), nullptr));
    }

    TestXConnection x_;
    xcb_window_t window_ = 0;
    int presses_ = 0;
};

// A 32-bit property of a window as the server holds it.
inline std::vector<std::uint32_t> property32(TestXConnection& x, xcb_window_t window, xcb_atom_t property)
{
    auto* reply = xcb_get_property_reply(x.connection(),
        xcb_get_property(x.connection(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Whether the server shows the window (its map state is viewable).
inline bool isViewable(TestXConnection& x, xcb_window_t window)
{
    auto* reply
        = xcb_get_window_attributes_reply(x.connection(), xcb_get_window_attributes(x.connection(), window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// The word-window controller on a private display; openbox runs unless the test asks for a bare
// display. Every published placement is kept.
class ControllerTest : public testing::Test {
protected:
    explicit ControllerTest(bool withWindowManager = true)
    {
        if (withWindowManager) {
            windowManager_.emplace();
        }
    }

    ~ControllerTest() override
    {
        controller.reset();
        // The tasks end on the event loop once the controller is gone.
        EXPECT_TRUE(QTest::qWaitFor([] { return wordwindows::pendingWaits() == 0; }, 30000));
    }

    bool hasWindowManager() const noexcept { return windowManager_.has_value(); }

    // A controller fed by the display's raw pointer events.
    FloatingPanelController& make()
    {
        controller = std::make_unique<FloatingPanelController>(X11RawInput::open());
        controller->onFloatingWindowFrameChanged
            = [this](const FloatingWindowPlacement& placement) { placements.push_back(placement); };
        return *controller;
    }

    static WordDisplay word(const std::string& text, const std::string& meaning = "n. a word")
    {
        WordDisplay display;
        display.word = text;
        display.phonetic = "wɜːd";
        display.meaning = meaning;
        display.speechLanguage = "en";
        return display;
    }

    // Waits until the shown windows are exposed and the controller's tasks have run.
    [[nodiscard]] bool settle()
    {
        const auto exposed = [](KVTPanelWindow* panel) {
            return !panel || !panel->isVisible() || QTest::qWaitForWindowExposed(panel);
        };
        return exposed(controller->followPanel()) && exposed(controller->floatingPanel())
            && QTest::qWaitFor([] { return wordwindows::pendingWaits() == 0; }, 30000);
    }

    // The centre of a widget in X root coordinates.
    static QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

    XTestPointer pointer;
    TestXConnection x;
    std::unique_ptr<FloatingPanelController> controller;
    std::vector<FloatingWindowPlacement> placements;

private:
    std::optional<PrivateWindowManager> windowManager_;
};

// The same on a display without a window manager.
class BareControllerTest : public ControllerTest {
protected:
    BareControllerTest()
        : ControllerTest(false)
    { }
};

// Saves `image` as a PNG named `name` in the build folder's screenshots/ and names the file.
inline void saveScreenshot(const QImage& image, const std::string& name)
{
    QDir().mkpath(QStringLiteral(TOVRIN_SCREENSHOT_DIR));
    const QString path = QStringLiteral(TOVRIN_SCREENSHOT_DIR "/") + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    std::cout << "screenshot: " << path.toStdString() << std::endl;
}

} // namespace test
} // namespace tovrin
