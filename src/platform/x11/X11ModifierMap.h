#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace tovrin {

// Which modifier bits of X key events stand for Alt, Super and Num Lock. X fixes Shift,
// Lock (Caps Lock) and Control; the keys of Mod1–Mod5 come from the server's modifier map.
struct X11ModifierMap {
    static constexpr std::uint16_t shiftMask = 1 << 0;
    static constexpr std::uint16_t capsLockMask = 1 << 1;
    static constexpr std::uint16_t controlMask = 1 << 2;
    // Every modifier bit of a key event's state (the pointer buttons and keyboard group above
    // them are not modifiers).
    static constexpr std::uint16_t allModifiersMask = 0xFF;

    // The bit of the modifier holding Alt_L (usually Mod1).
    std::uint16_t alt = 1 << 3;
    // The bit of the modifier holding Super_L (usually Mod4).
    std::uint16_t super = 1 << 6;
    // The bit of the modifier holding Num_Lock (usually Mod2); 0 when no modifier holds it.
    std::uint16_t numLock = 1 << 4;

    // The server's current map, read with two round trips. Alt and Super keep their usual bits
    // when no modifier holds them, and everything keeps the usual bits when the server does
    // not answer.
    static X11ModifierMap read(xcb_connection_t* connection);
};

} // namespace tovrin
