#pragma once

#include "platform/x11/X11Display.h"

#include <cstdint>

namespace tovrin {

// What the word windows tell the window manager and ask of the display beyond Qt's own
// window flags. Main thread only; on the application's own X connection.
struct X11WindowHints {
    // Puts `window` on every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF). A window manager reads
    // it when the window is mapped and drops it when the window is withdrawn: set it before each
    // mapping. False when the request fails.
    static bool setOnAllDesktops(const X11Display& display, std::uint32_t window);
    // Asks the window manager to put the mapped `window` on every desktop (the EWMH message to the
    // root). For a window mapped again before the manager had withdrawn it: the manager then
    // drops what was set before the mapping, and handles this message after managing the window.
    static void requestOnAllDesktops(const X11Display& display, std::uint32_t window);

    // Whether a compositing manager runs on the display's screen (someone owns the selection
    // _NET_WM_CM_S<screen>). Without one, the alpha of a translucent window is not blended: its
    // transparent pixels show black and a window opacity has no effect.
    static bool hasCompositingManager(const X11Display& display);
};

} // namespace tovrin
