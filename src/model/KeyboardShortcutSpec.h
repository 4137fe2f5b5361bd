#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovrin {

// A configurable global shortcut: modifier keys held down and the name of one key pressed
// with them. Shortcuts are stored and exchanged only as their canonical text, the held
// modifiers in the order control, option, shift, command followed by the key name, joined
// with "+" ("control+option+KeyH").
struct KeyboardShortcutSpec {
    // Case order is the canonical order of the text form.
    enum class Modifier { control, option, shift, command };

    std::set<Modifier> modifiers;
    std::string keyCodeName;

    // The canonical text. The key name is not checked here.
    std::string canonicalValue() const;

    // The shortcut a canonical text describes; none when the text is not exactly the canonical
    // text of a combination of at least one modifier other than shift and an allowed key.
    // Reserved combinations are accepted here: callers refuse them.
    static std::optional<KeyboardShortcutSpec> fromCanonicalValue(std::string_view text);

    // The 54 physical key names a shortcut may bind: KeyA–KeyZ, Digit0–Digit9, F1–F12,
    // the four arrows, Space and Enter.
    static const std::set<std::string, std::less<>>& allowedKeyCodeNames();
    // The canonical texts no configurable shortcut may take: the client's own two fixed hot
    // keys and combinations the desktop and common applications use.
    static const std::set<std::string, std::less<>>& reservedCanonicalValues();

    friend bool operator==(const KeyboardShortcutSpec& lhs, const KeyboardShortcutSpec& rhs);
};

// "control", "option", "shift" or "command".
std::string_view rawValue(KeyboardShortcutSpec::Modifier modifier) noexcept;
// Exact (case-sensitive) match of a modifier's text; none otherwise.
std::optional<KeyboardShortcutSpec::Modifier> shortcutModifierFromRawValue(std::string_view text) noexcept;

} // namespace tovrin
