#pragma once

// Helpers of the X11 tests: another X client, and a fence that orders key events. Header-only:
// the programs that include it link tovrin_platform_x11 and run on a private display
// (fakes/PrivateDisplayEnvironment.h).

#include "fakes/PrivateXServer.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11HotKeyEventFilter.h"
#include "platform/x11/X11KeyGrab.h"
#include "platform/x11/X11ModifierMap.h"

#include <QtCore/qtestsupport_core.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <xcb/xcb.h>

namespace tovrin::test {

// A second client of the display: what another program does with the keyboard.
class OtherXClient {
public:
    OtherXClient()
        : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot connect to the test display");
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherXClient() { xcb_disconnect(connection_); }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    // Grabs one key with exactly these modifiers; the X error code of a refusal, or 0.
    std::uint8_t grabKey(std::uint8_t keyCode, std::uint16_t modifiers)
    {
        const auto cookie
            = xcb_grab_key_checked(connection_, 1, root_, modifiers, keyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        const std::uint8_t code = error ? error->error_code : 0;
        std::free(error);
        return code;
    }

    xcb_connection_t* connection() const noexcept { return connection_; }
    std::uint32_t root() const noexcept { return root_; }

private:
    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
};

// Key events reach a client in the order the server made them. The fence grabs control+shift+F12
// on the application's own connection; once a press of it has arrived there, every key event
// sent to the application before it has been handled too.
class X11KeyFence {
public:
    static constexpr std::uint8_t f12KeyCode = 96;

    X11KeyFence()
        : filter_([this](std::uint32_t) {
            ++passes_;
            return true;
        })
    {
        const auto display = X11Display::ofApplication();
        if (!display) {
            throw std::runtime_error("the application has no X connection");
        }
        const auto map = X11ModifierMap::read(display->connection);
        const std::uint16_t modifiers = X11ModifierMap::controlMask | X11ModifierMap::shiftMask;
        grab_ = X11KeyGrab::grab(display->connection, display->root, f12KeyCode, modifiers, map.numLock);
        if (!grab_) {
            throw std::runtime_error("cannot grab the fence key");
        }
        filter_.setIgnoredModifiers(X11ModifierMap::capsLockMask | map.numLock);
        filter_.add(1, f12KeyCode, modifiers);
    }

    // Presses the fence and waits until it has come through; false when it never does.
    [[nodiscard]] bool pass()
    {
        const int before = passes_;
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+F12")});
        return QTest::qWaitFor([&] { return passes_ > before; }, 30000);
    }

private:
    X11HotKeyEventFilter filter_;
    std::optional<X11KeyGrab> grab_;
    int passes_ = 0;
};

} // namespace tovrin::test
