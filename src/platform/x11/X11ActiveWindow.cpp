#include "platform/x11/X11ActiveWindow.h"

#include "platform/x11/X11Atoms.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <xcb/res.h>
#include <xcb/xcb.h>

namespace tovrin {

namespace {

std::optional<xcb_atom_t> atom(xcb_connection_t* connection, std::string_view name)
{
    const xcb_atom_t value = internX11Atom(connection, name, X11AtomLookup::onlyIfExists);
    if (value == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    return value;
}

// The first 32-bit value of `window`'s property `name` of type `type`.
std::optional<std::uint32_t> cardinalProperty(
    xcb_connection_t* connection, std::uint32_t window, std::string_view name, xcb_atom_t type)
{
    const auto property = atom(connection, name);
    if (!property) {
        return std::nullopt;
    }
    auto* reply
        = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, *property, type, 0, 1), nullptr);
    if (!reply) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> value;
    if (reply->type == type && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        std::uint32_t first = 0;
        std::memcpy(&first, xcb_get_property_value(reply), sizeof first);
        value = first;
    }
    std::free(reply);
    return value;
}

} // namespace

std::optional<std::uint32_t> X11ActiveWindow::window(const X11Display& display)
{
    const auto active = cardinalProperty(display.connection, display.root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    if (!active || *active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return active;
}

std::optional<std::int32_t> X11ActiveWindow::processID(const X11Display& display)
{
    const auto active = window(display);
    if (!active) {
        return std::nullopt;
    }
    if (const auto pid = clientProcessID(display.connection, *active)) {
        return pid;
    }
    const auto pid = cardinalProperty(display.connection, *active, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (!pid || *pid == 0 || *pid > 0x7fffffffu) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*pid);
}

std::optional<std::int32_t> X11ActiveWindow::clientProcessID(xcb_connection_t* connection, std::uint32_t window)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (!extension || !extension->present) {
        return std::nullopt;
    }
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto* reply = xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr);
    if (!reply) {
        return std::nullopt;
    }
    std::optional<std::int32_t> pid;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem > 0; xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 && ids.data->length == 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, xcb_res_client_id_value_value(ids.data), sizeof value);
            if (value > 0 && value <= 0x7fffffffu) {
                pid = static_cast<std::int32_t>(value);
            }
            break;
        }
    }
    std::free(reply);
    return pid;
}

} // namespace tovrin
