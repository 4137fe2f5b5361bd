/*
 * Inspects and changes X11 window properties as a separate client, over an xcb connection opened
 * on $DISPLAY when the probe is built and closed when it is destroyed. Each call interns the atom
 * it needs by name, sends one request and blocks on its reply. The file-local values() turns a
 * 32-bit property of the expected type into a vector, which is empty when the property is missing
 * or of another type.
 */
#include "X11Probe.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tovrin::test {

namespace {

std::vector<std::uint32_t> values(xcb_connection_t* c, std::uint32_t window, std::uint32_t property, std::uint32_t type)
{
    // Reads up to 4096 32-bit items from offset 0 without deleting the property.
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr);
    std::vector<std::uint32_t> result;
    if (reply && reply->type == type && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, hence the division by 4 for the item count.
        result.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return result;
}

} // namespace

X11Probe::X11Probe()
    : connection_(xcb_connect(nullptr, nullptr))
{ }

X11Probe::~X11Probe()
{
    xcb_disconnect(connection_);
}

std::uint32_t X11Probe::atom(const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    // 0, no atom, when the server gives no reply.
    const std::uint32_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

std::optional<std::uint32_t> X11Probe::desktop(WId window)
{
    const auto found
        = values(connection_, static_cast<std::uint32_t>(window), atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
    if (found.empty()) {
        return std::nullopt;
    }
    // Only the first item counts; a property that is set but has no items also yields none.
    return found.front();
}

QStringList X11Probe::states(WId window)
{
    QStringList names;
    for (const std::uint32_t state :
        values(connection_, static_cast<std::uint32_t>(window), atom("_NET_WM_STATE"), XCB_ATOM_ATOM)) {
        // Each state atom costs one more round trip to get its name, and atoms without a reply are
        // left out.
        auto* reply = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, state), nullptr);
        if (reply) {
            names.append(QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply)));
        }
        std::free(reply);
    }
    return names;
}

void X11Probe::setDesktop(WId window, std::uint32_t desktop)
{
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, static_cast<std::uint32_t>(window), atom("_NET_WM_DESKTOP"),
        XCB_ATOM_CARDINAL, 32, 1, &desktop);
    // Requests are queued, so waiting for this reply flushes them and the property change is
    // handled by the server before the call returns.
    auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    std::free(reply);
}

int X11Probe::inputShapeRectangles(WId window)
{
    auto* reply = xcb_shape_get_rectangles_reply(connection_,
        xcb_shape_get_rectangles(connection_, static_cast<std::uint32_t>(window), XCB_SHAPE_SK_INPUT), nullptr);
    // -1 when the shape request gets no reply, which is distinct from 0 rectangles.
    const int count = reply ? xcb_shape_get_rectangles_rectangles_length(reply) : -1;
    std::free(reply);
    return count;
}

std::vector<std::uint32_t> X11Probe::stacking()
{
    // Uses the root window of the connection's first screen.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    return values(connection_, root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
}

} // namespace tovrin::test
