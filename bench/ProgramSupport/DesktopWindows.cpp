/*
 * Queries the X display through xcb for the benchmark: it finds viewable client windows by title
 * or by dialog window type, tells whether an EWMH window manager runs, and asks a window to close
 * with WM_DELETE_WINDOW. Each public function opens its own connection with connectDisplay, which
 * also finds the root window of the chosen screen, and the connection closes when the function
 * returns; when no connection can be made they give an empty list or false. Window searches go
 * through visitClientWindows, with property and windowName reading each window's title.
 */
#include "ProgramSupport/DesktopWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace tovrin::bench {

namespace {

// Lets unique_ptr disconnect, so every return path closes the connection.
struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// xcb replies are allocated with malloc; owned wraps one so that free runs when it leaves scope,
// and a null reply stays null.
template <typename Reply>
using ReplyOf = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyOf<Reply> owned(Reply* reply)
{
    return ReplyOf<Reply>(reply, &std::free);
}

Connection connectDisplay(xcb_window_t& root)
{
    int screenNumber = 0;
    // screenNumber receives the screen that DISPLAY names (":0.1" gives 1), which the loop below
    // steps to.
    Connection connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()) != 0) {
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    root = screens.data->root;
    return connection;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    // A failed intern gives XCB_ATOM_NONE, so later property reads with it find nothing.
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The property's bytes; empty when it is not set.
std::string property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    // Reads at most 4096 32-bit units (16 KiB), so a longer value is cut there; a value of another
    // type than `type` comes back with zero length and so reads as unset.
    const auto reply = owned(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 4096), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) <= 0) {
        return {};
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool viewable(xcb_connection_t* connection, xcb_window_t window)
{
    const auto reply
        = owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    // Viewable means mapped with all its ancestors mapped; a window that still exists but is
    // unmapped counts as not on screen.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::string windowName(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netName, xcb_atom_t utf8)
{
    std::string name = property(connection, window, netName, utf8);
    // Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME only when the first is
    // unset or empty.
    return name.empty() ? property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : name;
}

// Client windows are the root's children or, under a reparenting window manager, their
// children: two levels are searched. `take` is shown each window and says whether it is one
// sought, in which case its children are not searched.
void visitClientWindows(
    xcb_connection_t* connection, xcb_window_t parent, int depth, const std::function<bool(xcb_window_t)>& take)
{
    const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr));
    if (!tree) {
        return;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
        // Called with depth 1 from the root: the root's children are checked at depth 1, their
        // children at depth 2, and nothing deeper is searched.
        if (!take(children[index]) && depth < 2) {
            visitClientWindows(connection, children[index], depth + 1, take);
        }
    }
}

} // namespace

std::vector<QString> viewableDialogs()
{
    std::vector<QString> found;
    xcb_window_t root = 0;
    const Connection connection = connectDisplay(root);
    if (!connection) {
        return found;
    }
    xcb_connection_t* const display = connection.get();
    const xcb_atom_t windowType = atom(display, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialogType = atom(display, "_NET_WM_WINDOW_TYPE_DIALOG");
    const xcb_atom_t netName = atom(display, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(display, "UTF8_STRING");
    visitClientWindows(display, root, 1, [&](xcb_window_t window) {
        const std::string types = property(display, window, windowType, XCB_ATOM_ATOM);
        bool dialog = false;
        // _NET_WM_WINDOW_TYPE is a list of atoms read one atom's size at a time; any entry equal
        // to the dialog type marks a dialog, and a trailing partial entry is ignored.
        for (std::size_t offset = 0; offset + sizeof(xcb_atom_t) <= types.size(); offset += sizeof(xcb_atom_t)) {
            xcb_atom_t type = 0;
            std::memcpy(&type, types.data() + offset, sizeof type);
            dialog = dialog || type == dialogType;
        }
        if (!dialog || !viewable(display, window)) {
            return false;
        }
        // A dialog with no title adds an empty string.
        found.push_back(QString::fromStdString(windowName(display, window, netName, utf8)));
        return true;
    });
    return found;
}

bool hasWindowManager()
{
    xcb_window_t root = 0;
    const Connection connection = connectDisplay(root);
    if (!connection) {
        return false;
    }
    // An EWMH window manager sets this property on the root; an empty value means none runs.
    return !property(connection.get(), root, atom(connection.get(), "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW)
                .empty();
}

std::vector<std::uint32_t> viewableWindowsTitled(const QString& title)
{
    std::vector<std::uint32_t> found;
    xcb_window_t root = 0;
    const Connection connection = connectDisplay(root);
    if (!connection) {
        return found;
    }
    xcb_connection_t* const display = connection.get();
    const std::string wanted = title.toStdString();
    const xcb_atom_t netName = atom(display, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(display, "UTF8_STRING");
    visitClientWindows(display, root, 1, [&](xcb_window_t window) {
        // The title must match the UTF-8 bytes exactly, so a prefix or a differently encoded name
        // does not count.
        if (windowName(display, window, netName, utf8) != wanted || !viewable(display, window)) {
            return false;
        }
        found.push_back(window);
        return true;
    });
    return found;
}

bool requestClose(std::uint32_t window)
{
    xcb_window_t root = 0;
    const Connection connection = connectDisplay(root);
    if (!connection) {
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection.get(), "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection.get(), "WM_DELETE_WINDOW");
    // The second word of a WM_DELETE_WINDOW message is its timestamp.
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the X server delivers the event to the client that created the
    // window; xcb_request_check flushes and waits, giving an error when, for example, the window
    // no longer exists.
    const auto error = owned(xcb_request_check(connection.get(),
        xcb_send_event_checked(
            connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event))));
    // True only means the server accepted the message, not that the window has closed.
    return !error;
}

} // namespace tovrin::bench
