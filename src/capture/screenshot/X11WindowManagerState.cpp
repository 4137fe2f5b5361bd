/*
 * Saves and restores a window's EWMH desktop and state properties across a hide and show on X11,
 * using raw xcb calls on Qt's X11 connection. read takes the values while the window is mapped.
 * writeBeforeShow sets them as properties before mapping, and requestAfterShow asks the window
 * manager again with client messages sent to the root window. Without an X11 connection or a
 * native window, every step does nothing.
 */
#include "capture/screenshot/X11WindowManagerState.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace tovrin {

namespace {

struct FreeReply {
    // xcb replies are allocated with malloc and must be released with free.
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name)
{
    // only_if_exists is 0, so the atom is created when missing; a failed reply gives
    // XCB_ATOM_NONE.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property of type `type`; none when the window lacks it.
std::optional<std::vector<std::uint32_t>> readValues(
    xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->type != type || reply->format != 32) {
        return std::nullopt;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, hence the division by 4.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
    std::uint32_t d1, std::uint32_t d2, std::uint32_t d3)
{
    xcb_client_message_event_t message;
    // The message is zeroed so unused fields and data32[4] go out as 0.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = d0;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    // The message is sent to the root with both substructure masks, as EWMH requires for client
    // messages to the window manager.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
}

// An application asks (EWMH source indication 1).
constexpr std::uint32_t fromApplication = 1;
constexpr std::uint32_t stateAdd = 1;

} // namespace

X11WindowManagerState X11WindowManagerState::read(QWindow* window)
{
    X11WindowManagerState state;
    xcb_connection_t* c = connection();
    if (!c || !window || !window->handle()) {
        return state;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (auto desktop = readValues(c, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL); desktop && !desktop->empty()) {
        state.desktop_ = desktop->front();
    }
    if (auto states = readValues(c, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM)) {
        // The window manager's own bookkeeping is not ours to ask for again.
        const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
        const xcb_atom_t focused = atom(c, "_NET_WM_STATE_FOCUSED");
        // All other atoms are kept in their original order.
        std::erase_if(*states, [&](std::uint32_t a) { return a == hidden || a == focused; });
        state.states_ = std::move(*states);
    }
    return state;
}

void X11WindowManagerState::writeBeforeShow(QWindow* window) const
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->handle()) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (desktop_) {
        // Setting the properties before mapping lets the window manager see them when the window
        // appears.
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &*desktop_);
    }
    if (states_ && !states_->empty()) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
            static_cast<std::uint32_t>(states_->size()), states_->data());
    }
    xcb_flush(c);
}

void X11WindowManagerState::requestAfterShow(QWindow* window) const
{
    xcb_connection_t* c = connection();
    // There is nothing to request when read stored neither value.
    if (!c || !window || !window->handle() || (!desktop_ && !states_)) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(c, id);
    if (root == XCB_WINDOW_NONE) {
        return;
    }
    if (desktop_) {
        sendToRoot(c, root, id, atom(c, "_NET_WM_DESKTOP"), *desktop_, fromApplication, 0, 0);
    }
    if (states_) {
        const xcb_atom_t type = atom(c, "_NET_WM_STATE");
        // Each _NET_WM_STATE message adds up to two atoms, so three states go out as (s0, s1) and
        // (s2, 0).
        for (std::size_t index = 0; index < states_->size(); index += 2) {
            const std::uint32_t second = index + 1 < states_->size() ? (*states_)[index + 1] : 0;
            // The data order follows EWMH: action, first atom, second atom, source indication.
            sendToRoot(c, root, id, type, stateAdd, (*states_)[index], second, fromApplication);
        }
    }
    xcb_flush(c);
}

} // namespace tovrin
