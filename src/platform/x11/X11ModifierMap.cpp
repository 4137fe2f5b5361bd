#include "platform/x11/X11ModifierMap.h"

#include "platform/x11/X11Atoms.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace tovrin {

namespace {

constexpr xcb_keysym_t altLKeysym = 0xFFE9;
constexpr xcb_keysym_t superLKeysym = 0xFFEB;
constexpr xcb_keysym_t numLockKeysym = 0xFF7F;

} // namespace

X11ModifierMap X11ModifierMap::read(xcb_connection_t* connection)
{
    X11ModifierMap map;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;

    auto keyboardCookie = xcb_get_keyboard_mapping(connection, first, static_cast<std::uint8_t>(count));
    auto modifierCookie = xcb_get_modifier_mapping(connection);
    X11Reply<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(connection, keyboardCookie, nullptr));
    X11Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifierCookie, nullptr));
    if (!keyboard || !modifiers) {
        return map;
    }

    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int keysymCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    const int perKeycode = keyboard->keysyms_per_keycode;
    const auto keycodeHolds = [&](xcb_keycode_t keycode, xcb_keysym_t keysym) {
        if (keycode < first || perKeycode == 0) {
            return false;
        }
        const int start = (keycode - first) * perKeycode;
        for (int i = start; i < start + perKeycode && i < keysymCount; ++i) {
            if (keysyms[i] == keysym) {
                return true;
            }
        }
        return false;
    };

    const xcb_keycode_t* modifierKeycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The first of Mod1–Mod5 (index 3 to 7) one of whose keys carries the keysym.
    const auto modifierBitOf = [&](xcb_keysym_t keysym) -> std::optional<std::uint16_t> {
        for (int index = 3; index < 8; ++index) {
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t keycode = modifierKeycodes[index * perModifier + k];
                if (keycode != 0 && keycodeHolds(keycode, keysym)) {
                    return static_cast<std::uint16_t>(1 << index);
                }
            }
        }
        return std::nullopt;
    };

    map.alt = modifierBitOf(altLKeysym).value_or(map.alt);
    map.super = modifierBitOf(superLKeysym).value_or(map.super);
    map.numLock = modifierBitOf(numLockKeysym).value_or(0);
    return map;
}

} // namespace tovrin
