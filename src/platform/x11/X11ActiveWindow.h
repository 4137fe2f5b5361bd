#pragma once

#include "platform/x11/X11Display.h"

#include <cstdint>
#include <optional>

namespace tovrin {

// The application in front on X11: the window that the window manager names active on the root
// window (_NET_ACTIVE_WINDOW) and the process behind it.
class X11ActiveWindow {
public:
    // The active window; none when the root window has no such property (no window manager)
    // or it names no window.
    static std::optional<std::uint32_t> window(const X11Display& display);

    // The process id of the application in front: the active window's client as the X-Resource
    // extension knows it, else the window's _NET_WM_PID; none when neither tells.
    static std::optional<std::int32_t> processID(const X11Display& display);

    // The process id of the local client that created `window`, as the X-Resource extension
    // reports it; none when the extension is missing or the client is not local.
    static std::optional<std::int32_t> clientProcessID(xcb_connection_t* connection, std::uint32_t window);
};

} // namespace tovrin
