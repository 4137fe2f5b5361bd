#pragma once

// The pointer as a user's mouse drives it: XTest motion and button input on a connection of the
// test's own. (xdotool's mousemove warps the pointer, which makes no raw motion events; its
// clicks go through XTest.) Header-only: link xcb and xcb-xtest.

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace tovrin::test {

class XTestPointer {
public:
    XTestPointer()
        : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot connect to the test display");
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XTestPointer() { xcb_disconnect(connection_); }
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    // Moves the pointer to (x, y) on the root window (X coordinates, y downwards); returns once
    // the server has handled it.
    void moveTo(int x, int y)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), 0);
        sync();
    }
    // Presses or releases a button (1 left, 2 middle, 3 right) where the pointer is.
    void press(std::uint8_t button = 1)
    {
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root_, 0, 0, 0);
        sync();
    }
    void release(std::uint8_t button = 1)
    {
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root_, 0, 0, 0);
        sync();
    }
    void click(std::uint8_t button = 1)
    {
        press(button);
        release(button);
    }

    // Whether another client holds the keyboard grabbed: a window manager does while it moves or
    // resizes a window interactively (so that Escape can end it), not for a click.
    bool isKeyboardGrabbed()
    {
        auto* reply = xcb_grab_keyboard_reply(connection_,
            xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
            sync();
        }
        std::free(reply);
        return grabbed;
    }

    // The pointer's position (X coordinates).
    std::pair<int, int> position() const
    {
        auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        const std::pair<int, int> result = reply ? std::pair<int, int>{reply->root_x, reply->root_y} : std::pair{0, 0};
        std::free(reply);
        return result;
    }

private:
    // A round trip: every request before it has been handled.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

} // namespace tovrin::test
