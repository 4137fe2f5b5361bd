/*
 * Decides whether a top-level client window is hidden or covered, using X geometry and what the
 * window manager publishes. isObscured first treats an unviewable window, or one marked
 * _NET_WM_STATE_HIDDEN, as obscured. It then finds the window in the root's bottom-to-top stacking
 * list, takes its frame in root coordinates, and subtracts the frames of every viewable, unhidden
 * window stacked above it. An empty remainder means the window is fully covered. Atoms are looked
 * up only if they already exist, so without a window manager the properties read empty and the
 * answer rests on map state alone.
 */
#include "platform/x11/X11WindowOcclusion.h"

#include "platform/x11/X11Atoms.h"

#include <QRect>
#include <QRegion>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

namespace tovrin {

namespace {

// The 32-bit values of `window`'s property `property` of type `type` (none when absent).
std::vector<std::uint32_t> property32(
    xcb_connection_t* connection, std::uint32_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The result is empty for a missing atom, a failed request, or a property of another type or
    // format.
    std::vector<std::uint32_t> values;
    if (property == XCB_ATOM_NONE) {
        return values;
    }
    // The length is counted in 32-bit units, so at most 4096 values are read.
    auto* reply
        = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr);
    if (reply && reply->type == type && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes: 16 bytes give 4 values.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool isViewable(xcb_connection_t* connection, std::uint32_t window)
{
    auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    // A null reply (the window is gone) counts as not viewable.
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

bool isHidden(xcb_connection_t* connection, std::uint32_t window, xcb_atom_t state, xcb_atom_t hidden)
{
    const auto states = property32(connection, window, state, XCB_ATOM_ATOM);
    // A hidden atom of none means no window can carry it.
    return hidden != XCB_ATOM_NONE && std::find(states.begin(), states.end(), hidden) != states.end();
}

// The window's frame in root coordinates: its own rectangle (border included) grown by the
// frame extents the window manager published; none when the window is gone.
std::optional<QRect> frameOf(xcb_connection_t* connection, std::uint32_t root, std::uint32_t window, xcb_atom_t extents)
{
    // The geometry gives the size and border; the translation below gives the origin in root
    // coordinates.
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry) {
        return std::nullopt;
    }
    auto* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    std::optional<QRect> frame;
    if (origin) {
        const int border = geometry->border_width;
        // For an origin of (100,50), a border of 2 and a size of 300×200, the frame is
        // QRect(98,48,304,204).
        frame = QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
            geometry->height + 2 * border);
        // left, right, top, bottom
        const auto margins = property32(connection, window, extents, XCB_ATOM_CARDINAL);
        // Extents with any count other than four are ignored.
        if (margins.size() == 4) {
            // The property is ordered left, right, top, bottom, so the top and bottom are taken
            // from indices 2 and 3. Extents of 4,4,24,4 grow the frame's top edge by 24.
            frame->adjust(-static_cast<int>(margins[0]), -static_cast<int>(margins[2]), static_cast<int>(margins[1]),
                static_cast<int>(margins[3]));
        }
    }
    std::free(origin);
    std::free(geometry);
    return frame;
}

} // namespace

bool X11WindowOcclusion::isObscured(const X11Display& display, std::uint32_t window)
{
    xcb_connection_t* connection = display.connection;
    const xcb_atom_t state = internX11Atom(connection, "_NET_WM_STATE", X11AtomLookup::onlyIfExists);
    const xcb_atom_t hidden = internX11Atom(connection, "_NET_WM_STATE_HIDDEN", X11AtomLookup::onlyIfExists);
    // This is decided before any stacking work.
    if (!isViewable(connection, window) || isHidden(connection, window, state, hidden)) {
        return true;
    }
    const auto stacking = property32(connection, display.root,
        internX11Atom(connection, "_NET_CLIENT_LIST_STACKING", X11AtomLookup::onlyIfExists), XCB_ATOM_WINDOW);
    const auto self = std::find(stacking.begin(), stacking.end(), window);
    const xcb_atom_t extents = internX11Atom(connection, "_NET_FRAME_EXTENTS", X11AtomLookup::onlyIfExists);
    // A window missing from the stacking list gets no frame.
    const std::optional<QRect> frame
        = self == stacking.end() ? std::nullopt : frameOf(connection, display.root, window, extents);
    // An unlisted, vanished or zero-size window counts as not obscured.
    if (!frame || frame->isEmpty()) {
        return false;
    }
    // Bottom to top: what lies after the window in the list lies above it.
    QRegion uncovered(*frame);
    // The loop stops as soon as nothing is left uncovered.
    for (auto above = std::next(self); above != stacking.end() && !uncovered.isEmpty(); ++above) {
        if (!isViewable(connection, *above) || isHidden(connection, *above, state, hidden)) {
            continue;
        }
        // A window that vanished after the list was read covers nothing.
        if (const auto cover = frameOf(connection, display.root, *above, extents)) {
            uncovered -= QRegion(*cover);
        }
    }
    // Covers add up: two windows that each hide one half of the frame together obscure it.
    return uncovered.isEmpty();
}

} // namespace tovrin
