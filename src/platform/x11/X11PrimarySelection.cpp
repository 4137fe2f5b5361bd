#include "platform/x11/X11PrimarySelection.h"

#include "platform/x11/X11Atoms.h"

#include "platform/x11/X11ActiveWindow.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <xcb/res.h>
#include <xcb/xcb.h>

namespace tovrin {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the cancel flag.
constexpr auto cancelCheck = std::chrono::milliseconds(10);

// A window of the reader's own for one read: the late answers of an earlier, abandoned read
// name another window and are ignored.
class RequestorWindow {
public:
    RequestorWindow(xcb_connection_t* connection, std::uint32_t root)
        : connection_(connection)
        , id_(xcb_generate_id(connection))
    {
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, 0, id_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
            XCB_CW_EVENT_MASK, &events);
    }
    ~RequestorWindow()
    {
        xcb_destroy_window(connection_, id_);
        xcb_flush(connection_);
    }
    RequestorWindow(const RequestorWindow&) = delete;
    RequestorWindow& operator=(const RequestorWindow&) = delete;
    std::uint32_t id() const noexcept { return id_; }

private:
    xcb_connection_t* connection_;
    std::uint32_t id_;
};

// The next event for `window` (selection answers and property changes), or null at the
// deadline, on cancel or when the connection broke.
X11Reply<xcb_generic_event_t> nextEvent(
    xcb_connection_t* connection, std::uint32_t window, Clock::time_point deadline, const std::atomic<bool>& cancelled)
{
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            X11Reply<xcb_generic_event_t> event(raw);
            const auto type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_NOTIFY
                && reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->requestor == window) {
                return event;
            }
            if (type == XCB_PROPERTY_NOTIFY
                && reinterpret_cast<xcb_property_notify_event_t*>(event.get())->window == window) {
                return event;
            }
        }
        if (xcb_connection_has_error(connection) || cancelled.load()) {
            return nullptr;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return nullptr;
        }
        const auto wait = std::min(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1),
            std::chrono::duration_cast<std::chrono::milliseconds>(cancelCheck));
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(wait.count()));
    }
}

struct PropertyValue {
    std::uint32_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
    bool tooLarge = false;
};

// The whole value of `property` of `window` (deleted once read), up to `limit` bytes.
std::optional<PropertyValue> takeProperty(
    xcb_connection_t* connection, std::uint32_t window, std::uint32_t property, std::size_t limit)
{
    // One request for everything up to the limit and one more byte; the server deletes the
    // property when the whole of it was returned.
    const auto words = static_cast<std::uint32_t>(limit / 4 + 1);
    X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    PropertyValue value;
    value.type = reply->type;
    if (reply->type == XCB_ATOM_NONE) {
        return value;
    }
    value.format = reply->format;
    const int length = xcb_get_property_value_length(reply.get());
    value.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
    if (reply->bytes_after > 0 || value.bytes.size() > limit) {
        value.tooLarge = true;
        xcb_delete_property(connection, window, property);
    }
    return value;
}

} // namespace

X11PrimarySelection::~X11PrimarySelection()
{
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

bool X11PrimarySelection::connect()
{
    if (connection_ && !xcb_connection_has_error(connection_)) {
        return true;
    }
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    if (screens.rem <= 0 || !screens.data) {
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    root_ = screens.data->root;
    utf8_ = internX11Atom(connection_, "UTF8_STRING");
    incr_ = internX11Atom(connection_, "INCR");
    property_ = internX11Atom(connection_, "TOVRIN_PRIMARY_SELECTION");
    if (utf8_ == XCB_ATOM_NONE || incr_ == XCB_ATOM_NONE || property_ == XCB_ATOM_NONE) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    return true;
}

X11PrimarySelection::Result X11PrimarySelection::read(
    std::int32_t processID, Clock::time_point deadline, const std::atomic<bool>& cancelled)
{
    using Kind = Result::Kind;
    if (cancelled.load() || !connect()) {
        return {Kind::failed, {}};
    }
    X11Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, XCB_ATOM_PRIMARY), nullptr));
    if (!owner) {
        return {Kind::failed, {}};
    }
    if (owner->owner == XCB_WINDOW_NONE) {
        return {Kind::noOwner, {}};
    }
    const auto ownerProcess = X11ActiveWindow::clientProcessID(connection_, owner->owner);
    if (!ownerProcess) {
        return {Kind::failed, {}};
    }
    if (*ownerProcess != processID) {
        return {Kind::otherOwner, {}};
    }

    RequestorWindow window(connection_, root_);
    xcb_convert_selection(connection_, window.id(), XCB_ATOM_PRIMARY, utf8_, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    std::optional<std::uint32_t> answered;
    while (!answered) {
        const auto event = nextEvent(connection_, window.id(), deadline, cancelled);
        if (!event) {
            return {Kind::failed, {}};
        }
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            answered = reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property;
        }
    }
    if (*answered == XCB_ATOM_NONE) {
        return {Kind::failed, {}};
    }
    auto value = takeProperty(connection_, window.id(), *answered, maximumBytes);
    if (!value) {
        return {Kind::failed, {}};
    }
    std::string text;
    if (value->type == incr_) {
        // Incremental transfer: each deletion of the property asks for the next chunk; an empty
        // chunk ends it.
        for (;;) {
            const auto event = nextEvent(connection_, window.id(), deadline, cancelled);
            if (!event) {
                return {Kind::failed, {}};
            }
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                continue;
            }
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (change->atom != *answered || change->state != XCB_PROPERTY_NEW_VALUE) {
                continue;
            }
            auto chunk = takeProperty(connection_, window.id(), *answered, maximumBytes - text.size());
            if (!chunk || chunk->type != utf8_ || (chunk->format != 8 && !chunk->bytes.empty())) {
                return {Kind::failed, {}};
            }
            if (chunk->tooLarge) {
                return {Kind::tooLarge, {}};
            }
            if (chunk->bytes.empty()) {
                break;
            }
            text += chunk->bytes;
        }
    } else {
        if (value->type != utf8_ || value->format != 8) {
            return {Kind::failed, {}};
        }
        if (value->tooLarge) {
            return {Kind::tooLarge, {}};
        }
        text = std::move(value->bytes);
    }
    return {Kind::text, std::move(text)};
}

} // namespace tovrin
