#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace tovrin {

// Watches the application's X connection for the key presses that its root-window grabs
// deliver. A press whose key code and modifiers (lock keys left out) match a registered hot key
// goes to the handler, which answers whether it took the press; a taken press goes no further.
// Everything else passes on to Qt. A held combination counts once: X repeats a held key as a
// release and a press with the same time (or, for clients asking for detectable repeat, as
// presses without releases), and neither such release nor such press counts. Main thread only;
// installed on the application from construction to destruction.
class X11HotKeyEventFilter : public QAbstractNativeEventFilter {
public:
    // Called with the id of a pressed hot key; answers whether the press was handled.
    using Handler = std::function<bool(std::uint32_t id)>;

    explicit X11HotKeyEventFilter(Handler handler);
    ~X11HotKeyEventFilter() override;
    X11HotKeyEventFilter(const X11HotKeyEventFilter&) = delete;
    X11HotKeyEventFilter& operator=(const X11HotKeyEventFilter&) = delete;

    // The modifier bits that never take part in matching (Caps Lock and Num Lock).
    void setIgnoredModifiers(std::uint16_t mask) noexcept { ignoredModifiers_ = mask; }
    // Registers (or replaces) the hot key `id`: `keyCode` pressed with exactly `modifiers`.
    void add(std::uint32_t id, std::uint8_t keyCode, std::uint16_t modifiers);
    // Forgets every hot key.
    void removeAll();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct KeyState {
        bool down = false;
        std::optional<std::uint32_t> releaseTime;
    };

    std::optional<std::uint32_t> hotKeyFor(std::uint8_t keyCode, std::uint16_t state) const;

    Handler handler_;
    std::uint16_t ignoredModifiers_ = 0;
    // (key code, modifiers) → id
    std::map<std::pair<std::uint8_t, std::uint16_t>, std::uint32_t> hotKeys_;
    std::map<std::uint8_t, KeyState> keys_;
};

} // namespace tovrin
