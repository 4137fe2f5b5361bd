#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace tovrin {

// A passive grab of one key with one set of modifiers on a root window, held in every state of
// Caps Lock and Num Lock so that the key is caught whichever lock is on. Pointer and keyboard
// stay asynchronous (nothing freezes). X grabs are exclusive: no other client can hold the same
// combination meanwhile. Press and release of the key are both reported on the root window,
// whichever window has the focus (the application's own included). Released when destroyed,
// once the server has confirmed it.
class X11KeyGrab {
public:
    // Grabs every lock variant and checks each answer at once. None when the server refuses a
    // variant (BadAccess: another client holds it); the variants grabbed before are released
    // then, and `errorCode` (when given) receives the X error code of the refusal.
    static std::optional<X11KeyGrab> grab(xcb_connection_t* connection, std::uint32_t root, std::uint8_t keyCode,
        std::uint16_t modifiers, std::uint16_t numLockMask, std::uint8_t* errorCode = nullptr);

    // The distinct modifier sets grabbed for `modifiers`: itself, with Caps Lock, with Num Lock
    // and with both (fewer when Num Lock has no bit or a lock bit is part of `modifiers`).
    static std::vector<std::uint16_t> lockVariants(std::uint16_t modifiers, std::uint16_t numLockMask);

    X11KeyGrab(X11KeyGrab&& other) noexcept;
    X11KeyGrab& operator=(X11KeyGrab&& other) noexcept;
    X11KeyGrab(const X11KeyGrab&) = delete;
    X11KeyGrab& operator=(const X11KeyGrab&) = delete;
    ~X11KeyGrab();

    std::uint8_t keyCode() const noexcept { return keyCode_; }
    std::uint16_t modifiers() const noexcept { return modifiers_; }

private:
    X11KeyGrab(xcb_connection_t* connection, std::uint32_t root, std::uint8_t keyCode, std::uint16_t modifiers,
        std::vector<std::uint16_t> variants);
    void release() noexcept;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t keyCode_ = 0;
    std::uint16_t modifiers_ = 0;
    std::vector<std::uint16_t> variants_;
};

} // namespace tovrin
