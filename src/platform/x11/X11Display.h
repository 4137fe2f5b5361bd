#pragma once

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace tovrin {

// An X connection and the root window of its default screen.
struct X11Display {
    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;

    // Qt's own connection, on which the application's native event filters see every event;
    // none when the application is not a QGuiApplication drawing through the "xcb" platform.
    // Main thread only.
    static std::optional<X11Display> ofApplication();
};

} // namespace tovrin
