#include "platform/x11/X11FrameExtents.h"

#include "platform/x11/X11Atoms.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <xcb/xcb.h>

namespace tovrin {

namespace {

constexpr std::string_view extentsName = "_NET_FRAME_EXTENTS";

xcb_atom_t extentsAtom(xcb_connection_t* connection)
{
    return internX11Atom(connection, extentsName);
}

} // namespace

std::optional<QMargins> X11FrameExtents::read(const X11Display& display, std::uint32_t window)
{
    const xcb_atom_t atom = extentsAtom(display.connection);
    if (atom == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    auto* reply = xcb_get_property_reply(
        display.connection, xcb_get_property(display.connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QMargins> margins;
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32
        && xcb_get_property_value_length(reply) == 16) {
        std::uint32_t values[4];
        std::memcpy(values, xcb_get_property_value(reply), sizeof values);
        // left, right, top, bottom
        margins = QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]), static_cast<int>(values[1]),
            static_cast<int>(values[3]));
    }
    std::free(reply);
    return margins;
}

X11FrameExtents::X11FrameExtents(std::uint32_t window, std::function<void()> changed)
    : window_(window)
    , changed_(std::move(changed))
{
    if (const auto display = X11Display::ofApplication()) {
        atom_ = extentsAtom(display->connection);
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11FrameExtents::~X11FrameExtents()
{
    if (auto* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
    }
}

bool X11FrameExtents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message || atom_ == XCB_ATOM_NONE) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (property->window == window_ && property->atom == atom_ && changed_) {
        changed_();
    }
    return false;
}

} // namespace tovrin
