#include "platform/x11/X11HotKeyEventFilter.h"

#include "platform/x11/X11ModifierMap.h"

#include <QCoreApplication>

#include <utility>

#include <xcb/xcb.h>

namespace tovrin {

X11HotKeyEventFilter::X11HotKeyEventFilter(Handler handler)
    : handler_(std::move(handler))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyEventFilter::~X11HotKeyEventFilter()
{
    if (auto* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
    }
}

void X11HotKeyEventFilter::add(std::uint32_t id, std::uint8_t keyCode, std::uint16_t modifiers)
{
    std::erase_if(hotKeys_, [id](const auto& entry) { return entry.second == id; });
    hotKeys_[{keyCode, modifiers}] = id;
}

void X11HotKeyEventFilter::removeAll()
{
    hotKeys_.clear();
}

std::optional<std::uint32_t> X11HotKeyEventFilter::hotKeyFor(std::uint8_t keyCode, std::uint16_t state) const
{
    const auto modifiers = static_cast<std::uint16_t>(state & X11ModifierMap::allModifiersMask & ~ignoredModifiers_);
    const auto it = hotKeys_.find({keyCode, modifiers});
    if (it == hotKeys_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool X11HotKeyEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    // Press and release events share one layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->event != key->root) {
        return false;
    }
    const std::optional<std::uint32_t> id = hotKeyFor(key->detail, key->state);
    KeyState& state = keys_[key->detail];
    if (type == XCB_KEY_RELEASE) {
        state.down = false;
        state.releaseTime = key->time;
        return id.has_value();
    }

    const bool repeated = state.down || (state.releaseTime && *state.releaseTime == key->time);
    state.down = true;
    state.releaseTime.reset();
    if (!id) {
        return false;
    }
    if (repeated) {
        return true;
    }
    // The handler may destroy this filter (a hot key that reconfigures the hot keys): nothing
    // of it is touched afterwards.
    const Handler handler = handler_;
    return handler(*id);
}

} // namespace tovrin
