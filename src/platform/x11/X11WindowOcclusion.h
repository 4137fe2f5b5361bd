#pragma once

#include "platform/x11/X11Display.h"

#include <cstdint>

namespace tovrin {

// Whether a top-level window can be seen, as far as X and the window manager tell: X reports
// no covering by other windows (and under a compositing manager nothing at all), so this reads
// what the window manager publishes on the root window and on the windows themselves.
class X11WindowOcclusion {
public:
    // True when `window` (a client window as the window manager lists it) is hidden: its
    // _NET_WM_STATE holds _NET_WM_STATE_HIDDEN (minimised, or on another desktop), it is not
    // viewable, or the viewable client windows above it in _NET_CLIENT_LIST_STACKING cover
    // its frame (geometry plus _NET_FRAME_EXTENTS) together. A window the window manager does
    // not list, or a display without a window manager, answers from the first two alone.
    static bool isObscured(const X11Display& display, std::uint32_t window);
};

} // namespace tovrin
