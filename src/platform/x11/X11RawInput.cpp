#include "platform/x11/X11RawInput.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace tovrin {

namespace {

constexpr std::uint32_t knownKinds
    = X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease | X11RawInput::rawMotion;

// The root window of the screen that the display name selects (0 without a screen part).
std::optional<std::uint32_t> rootOf(xcb_connection_t* connection, int screenNumber)
{
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    if (screens.rem <= 0 || !screens.data) {
        return std::nullopt;
    }
    return screens.data->root;
}

} // namespace

X11RawInput::Subscription::Subscription(X11RawInput* input, std::uint64_t id)
    : input_(input)
    , id_(id)
{ }

X11RawInput::Subscription::Subscription(Subscription&& other) noexcept
    : input_(std::move(other.input_))
    , id_(other.id_)
{
    other.input_ = nullptr;
    other.id_ = 0;
}

X11RawInput::Subscription& X11RawInput::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        reset();
        input_ = std::move(other.input_);
        id_ = other.id_;
        other.input_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

X11RawInput::Subscription::~Subscription()
{
    reset();
}

void X11RawInput::Subscription::reset()
{
    if (input_) {
        input_->unsubscribe(id_);
    }
    input_ = nullptr;
    id_ = 0;
}

std::shared_ptr<X11RawInput> X11RawInput::open()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const auto root = rootOf(connection, screenNumber);
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!root || !extension || !extension->present) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // Raw events of master devices, delivered whatever grab is active, need 2.2 here.
    auto* version = xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool supported
        = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2));
    std::free(version);
    if (!supported) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::shared_ptr<X11RawInput>(new X11RawInput(connection, *root, extension->major_opcode));
}

X11RawInput::X11RawInput(xcb_connection_t* connection, std::uint32_t root, std::uint8_t opcode)
    : connection_(connection)
    , root_(root)
    , opcode_(opcode)
    , notifier_(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read))
{
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11RawInput::readEvents);
}

X11RawInput::~X11RawInput()
{
    notifier_.reset();
    xcb_disconnect(connection_);
}

std::optional<X11RawInput::Subscription> X11RawInput::subscribe(std::uint32_t mask, Handler handler)
{
    mask &= knownKinds;
    if (mask == 0 || !handler || xcb_connection_has_error(connection_)) {
        return std::nullopt;
    }
    const std::uint64_t id = nextID_++;
    subscribers_.emplace(id, Subscriber{mask, std::make_shared<Handler>(std::move(handler))});
    select();
    return Subscription(this, id);
}

void X11RawInput::unsubscribe(std::uint64_t id)
{
    if (subscribers_.erase(id) > 0) {
        select();
    }
}

void X11RawInput::select()
{
    std::uint32_t mask = 0;
    for (const auto& [id, subscriber] : subscribers_) {
        mask |= subscriber.mask;
    }
    if (mask == selected_ || xcb_connection_has_error(connection_)) {
        return;
    }
    selected_ = mask;
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    // Checked, so the server has applied the selection when this returns: a pointer event
    // that another client causes afterwards is delivered.
    if (xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &selection.header))) {
        std::free(error);
    }
}

void X11RawInput::readEvents()
{
    std::vector<Event> events;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (generic->extension == opcode_) {
                // Button and motion raw events share one layout.
                const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
                switch (generic->event_type) {
                case XCB_INPUT_RAW_MOTION:
                    events.push_back({rawMotion, 0, raw->time});
                    break;
                case XCB_INPUT_RAW_BUTTON_PRESS:
                    events.push_back({rawButtonPress, raw->detail, raw->time});
                    break;
                case XCB_INPUT_RAW_BUTTON_RELEASE:
                    events.push_back({rawButtonRelease, raw->detail, raw->time});
                    break;
                default:
                    break;
                }
            }
        }
        std::free(event);
    }
    if (xcb_connection_has_error(connection_)) {
        // The server went away: nothing more will arrive.
        notifier_->setEnabled(false);
    }
    if (!events.empty()) {
        dispatch(events);
    }
}

void X11RawInput::dispatch(std::span<const Event> events)
{
    // A handler may subscribe or unsubscribe: deliver to the subscribers of this moment that are
    // still subscribed when their turn comes.
    std::vector<std::pair<std::uint64_t, Subscriber>> current(subscribers_.begin(), subscribers_.end());
    QPointer<X11RawInput> self(this);
    std::vector<Event> matching;
    for (const auto& [id, subscriber] : current) {
        if (!self) {
            return;
        }
        if (!subscribers_.contains(id)) {
            continue;
        }
        matching.clear();
        for (const Event& event : events) {
            if ((event.kind & subscriber.mask) != 0) {
                matching.push_back(event);
            }
        }
        if (!matching.empty()) {
            (*subscriber.handler)(matching);
        }
    }
}

} // namespace tovrin
