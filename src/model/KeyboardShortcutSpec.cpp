/*
 * Converts keyboard shortcuts to and from a canonical text: modifiers in control, option, shift,
 * command order joined by "+", then a key code name. `fromCanonicalValue` accepts only text that
 * `canonicalValue` writes back identically, so each shortcut has exactly one text. Two sets are
 * built once on first use: the allowed key names, which parsing checks, and reserved combinations
 * in canonical form.
 */
#include "model/KeyboardShortcutSpec.h"

#include "model/Unicode.h"

#include <array>
#include <vector>

namespace tovrin {

namespace {

constexpr std::array<KeyboardShortcutSpec::Modifier, 4> modifierOrder{KeyboardShortcutSpec::Modifier::control,
    KeyboardShortcutSpec::Modifier::option, KeyboardShortcutSpec::Modifier::shift,
    KeyboardShortcutSpec::Modifier::command};

// Splits at every "+" and keeps empty pieces: "a++b" gives "a", "", "b", "x+" gives "x", "", and
// "" gives one empty piece.
std::vector<std::string_view> splitAtPlus(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
}

} // namespace

std::string_view rawValue(KeyboardShortcutSpec::Modifier modifier) noexcept
{
    switch (modifier) {
    case KeyboardShortcutSpec::Modifier::control:
        return "control";
    case KeyboardShortcutSpec::Modifier::option:
        return "option";
    case KeyboardShortcutSpec::Modifier::shift:
        return "shift";
    case KeyboardShortcutSpec::Modifier::command:
        return "command";
    }
    // Reached only for a value outside the four cases.
    return "control";
}

std::optional<KeyboardShortcutSpec::Modifier> shortcutModifierFromRawValue(std::string_view text) noexcept
{
    // Exact, case-sensitive names: "Shift" is refused.
    for (const auto modifier : modifierOrder) {
        if (rawValue(modifier) == text) {
            return modifier;
        }
    }
    return std::nullopt;
}

std::string KeyboardShortcutSpec::canonicalValue() const
{
    std::string text;
    for (const auto modifier : modifierOrder) {
        // The output order comes from `modifierOrder`, not from the set's own order.
        if (modifiers.contains(modifier)) {
            text += rawValue(modifier);
            text += '+';
        }
    }
    text += keyCodeName;
    return text;
}

std::optional<KeyboardShortcutSpec> KeyboardShortcutSpec::fromCanonicalValue(std::string_view text)
{
    const auto parts = splitAtPlus(text);
    // At least one modifier is needed: "KeyA" alone is refused.
    if (parts.size() < 2) {
        return std::nullopt;
    }
    const auto key = parts.back();
    // A trailing "+" leaves an empty key, which is never allowed.
    if (!allowedKeyCodeNames().contains(key)) {
        return std::nullopt;
    }
    KeyboardShortcutSpec spec;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto modifier = shortcutModifierFromRawValue(parts[i]);
        // An unknown name or a repeated one ("shift+shift+KeyA") is refused.
        if (!modifier || !spec.modifiers.insert(*modifier).second) {
            return std::nullopt;
        }
    }
    // Shift as the only modifier is refused ("shift+KeyA"), but "shift+command+KeyA" passes.
    if (spec.modifiers.size() == 1 && spec.modifiers.contains(Modifier::shift)) {
        return std::nullopt;
    }
    spec.keyCodeName = std::string(key);
    // Refuses modifiers out of the canonical order.
    if (spec.canonicalValue() != text) {
        return std::nullopt;
    }
    return spec;
}

const std::set<std::string, std::less<>>& KeyboardShortcutSpec::allowedKeyCodeNames()
{
    // Built once on first call; static local initialization runs once even with concurrent
    // callers. The set holds KeyA–KeyZ, Digit0–Digit9, F1–F12, four arrows, Space and Enter: 54
    // names.
    static const auto names = [] {
        std::set<std::string, std::less<>> result;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            result.insert(std::string("Key") + letter);
        }
        for (char digit = '0'; digit <= '9'; ++digit) {
            result.insert(std::string("Digit") + digit);
        }
        for (int number = 1; number <= 12; ++number) {
            result.insert("F" + std::to_string(number));
        }
        for (const char* name : {"ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Space", "Enter"}) {
            result.insert(name);
        }
        return result;
    }();
    return names;
}

const std::set<std::string, std::less<>>& KeyboardShortcutSpec::reservedCanonicalValues()
{
    // Written in canonical form, so a spec's `canonicalValue` can be looked up here directly.
    // `fromCanonicalValue` itself never consults this set.
    static const std::set<std::string, std::less<>> values{
        "control+option+KeyH",
        "control+option+KeyP",
        "command+KeyA",
        "command+KeyC",
        "command+KeyF",
        "command+KeyH",
        "command+KeyM",
        "command+KeyN",
        "command+KeyO",
        "command+KeyP",
        "command+KeyQ",
        "command+KeyR",
        "command+KeyS",
        "command+KeyT",
        "command+KeyV",
        "command+KeyW",
        "command+KeyX",
        "command+KeyZ",
        "command+Space",
        "command+ArrowLeft",
        "command+ArrowRight",
        "command+ArrowUp",
        "command+ArrowDown",
        "control+Space",
        "shift+command+KeyT",
        "shift+command+KeyW",
        "shift+command+KeyZ",
        "control+command+Space",
    };
    return values;
}

bool operator==(const KeyboardShortcutSpec& lhs, const KeyboardShortcutSpec& rhs)
{
    // Modifiers are compared as sets, and the key name through `canonicallyEqual`.
    return lhs.modifiers == rhs.modifiers && canonicallyEqual(lhs.keyCodeName, rhs.keyCodeName);
}

} // namespace tovrin
