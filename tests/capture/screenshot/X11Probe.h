#pragma once

#include <QString>
#include <QStringList>
#include <QWindow>

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace tovrin::test {

// A connection of its own to the X server of $DISPLAY, to look at windows as another
// client (the window manager, a pager) sees them.
class X11Probe {
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    // A window's _NET_WM_DESKTOP, none when it has none.
    std::optional<std::uint32_t> desktop(WId window);
    // The names of a window's _NET_WM_STATE atoms.
    QStringList states(WId window);
    // Sets a window's _NET_WM_DESKTOP (before it is mapped, as a program does for a window
    // that shows on every desktop).
    void setDesktop(WId window, std::uint32_t desktop);
    // How many rectangles a window's input shape has: none for a window that lets every
    // click through.
    int inputShapeRectangles(WId window);
    // The top-level windows the window manager lists, bottom to top.
    std::vector<std::uint32_t> stacking();

private:
    std::uint32_t atom(const char* name);
    xcb_connection_t* connection_;
};

} // namespace tovrin::test
