/*
 * Writes and sends window-manager hints over the application's X connection, and asks whether a
 * compositing manager runs. setOnAllDesktops writes _NET_WM_DESKTOP on the window itself and waits
 * for the server's verdict through a checked request. requestOnAllDesktops sends a client message
 * to the root window for the window manager to act on and waits for nothing. hasCompositingManager
 * asks who owns the per-screen _NET_WM_CM_S selection. Each first interns its atom and gives up
 * (false, or nothing sent) when that comes back as none.
 */
#include "platform/x11/X11WindowHints.h"

#include "platform/x11/X11Atoms.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <xcb/xcb.h>

namespace tovrin {

namespace {

// The number of the screen whose root window is `root`.
int screenNumberOf(xcb_connection_t* connection, std::uint32_t root)
{
    // Screens are counted in setup order, so the root of the second screen gives 1.
    int number = 0;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem > 0;
         xcb_screen_next(&screens), ++number) {
        if (screens.data->root == root) {
            return number;
        }
    }
    // A root that matches no screen falls back to screen 0.
    return 0;
}

// _NET_WM_DESKTOP of a window on every desktop.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
// The source indication of a request an application makes for itself.
constexpr std::uint32_t fromApplication = 1;

} // namespace

bool X11WindowHints::setOnAllDesktops(const X11Display& display, std::uint32_t window)
{
    const xcb_atom_t desktop = internX11Atom(display.connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) {
        return false;
    }
    // Replace mode, format 32, one element; the checked variant makes the error come back through
    // xcb_request_check instead of the event queue.
    const auto cookie = xcb_change_property_checked(
        display.connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    // Blocks until the server has handled the request; null means it was accepted.
    xcb_generic_error_t* error = xcb_request_check(display.connection, cookie);
    const bool accepted = error == nullptr;
    std::free(error);
    return accepted;
}

void X11WindowHints::requestOnAllDesktops(const X11Display& display, std::uint32_t window)
{
    const xcb_atom_t desktop = internX11Atom(display.connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) {
        return;
    }
    xcb_client_message_event_t message;
    // The event goes out as raw bytes, so the unused fields and data words 2 to 4 must be zero.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = desktop;
    message.data.data32[0] = allDesktops;
    message.data.data32[1] = fromApplication;
    // Propagate is 0 and the masks are substructure redirect and notify, so a window manager that
    // selects substructure redirect on the root receives the message.
    xcb_send_event(display.connection, 0, display.root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    // No reply is awaited, so without a flush the message could stay in the output buffer.
    xcb_flush(display.connection);
}

bool X11WindowHints::hasCompositingManager(const X11Display& display)
{
    // On screen 0 the selection is named "_NET_WM_CM_S0".
    const xcb_atom_t selection = internX11Atom(
        display.connection, "_NET_WM_CM_S" + std::to_string(screenNumberOf(display.connection, display.root)));
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    auto* reply = xcb_get_selection_owner_reply(
        display.connection, xcb_get_selection_owner(display.connection, selection), nullptr);
    // A failed request (null reply) counts as no compositing manager.
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace tovrin
