#include "model/KeyboardShortcutSpec.h"

#include <gtest/gtest.h>

using namespace tovrin;
using Modifier = KeyboardShortcutSpec::Modifier;

namespace {

TEST(KeyboardShortcutSpec, ParsesOnlyCanonicalTexts)
{
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"control+option+shift+command+F12", true},
        {"control+KeyA", true},
        {"option+Digit0", true},
        {"command+Enter", true},
        {"shift+command+KeyT", true},
        {"control+shift+ArrowDown", true},
        {"control+option+KeyH", true}, // reserved, but grammatical
        {"option+control+KeyA", false},
        {"command+shift+KeyT", false},
        {"command+option+F1", false},
        {"shift+KeyA", false},
        {"shift+Space", false},
        {"KeyA", false},
        {"control+control+KeyA", false},
        {"control++KeyA", false},
        {"control+KeyA+", false},
        {"+control+KeyA", false},
        {"+KeyA", false},
        {"Control+KeyA", false},
        {"control+keya", false},
        {"control+A", false},
        {"control+F13", false},
        {"control+F0", false},
        {"control+Digit10", false},
        {"control+Escape", false},
        {"control+Tab", false},
        {"ctrl+KeyA", false},
        {" control+KeyA", false},
        {"control + KeyA", false},
        {"control+KeyA ", false},
        {"control+KeyA+KeyB", false},
        {"control+\xE2\x84\xAA"
         "eyA",
            false}, // KELVIN SIGN, canonically equivalent to "K"
        {"", false},
        {"+", false},
    };
    for (const auto& c : cases) {
        const auto spec = KeyboardShortcutSpec::fromCanonicalValue(c.text);
        EXPECT_EQ(spec.has_value(), c.accepted) << c.text;
        if (spec) {
            EXPECT_EQ(spec->canonicalValue(), c.text);
        }
    }
}

TEST(KeyboardShortcutSpec, CanonicalTextOrdersModifiers)
{
    EXPECT_EQ((KeyboardShortcutSpec{{Modifier::command, Modifier::control}, "Space"}).canonicalValue(),
        "control+command+Space");
    EXPECT_EQ((KeyboardShortcutSpec{{Modifier::command, Modifier::shift, Modifier::option}, "KeyZ"}).canonicalValue(),
        "option+shift+command+KeyZ");
    // No validation of the key, and no modifier gives the key name alone.
    EXPECT_EQ((KeyboardShortcutSpec{{}, "Escape"}).canonicalValue(), "Escape");

    const auto parsed = KeyboardShortcutSpec::fromCanonicalValue("control+shift+F5");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (KeyboardShortcutSpec{{Modifier::shift, Modifier::control}, "F5"}));
}

TEST(KeyboardShortcutSpec, EveryBindableCombinationRoundTrips)
{
    const auto& keys = KeyboardShortcutSpec::allowedKeyCodeNames();
    EXPECT_EQ(keys.size(), 54u);
    for (const char* name : {"KeyA", "KeyZ", "Digit0", "Digit9", "F1", "F12", "ArrowLeft", "ArrowRight", "ArrowUp",
             "ArrowDown", "Space", "Enter"}) {
        EXPECT_TRUE(keys.contains(name)) << name;
    }
    int accepted = 0;
    for (const auto& key : keys) {
        for (unsigned mask = 1; mask < 16; ++mask) {
            KeyboardShortcutSpec spec{{}, key};
            for (unsigned bit = 0; bit < 4; ++bit) {
                if (mask & (1u << bit)) {
                    spec.modifiers.insert(static_cast<Modifier>(bit));
                }
            }
            const auto parsed = KeyboardShortcutSpec::fromCanonicalValue(spec.canonicalValue());
            const bool shiftAlone = spec.modifiers == std::set{Modifier::shift};
            EXPECT_EQ(parsed.has_value(), !shiftAlone) << spec.canonicalValue();
            if (parsed) {
                EXPECT_EQ(*parsed, spec);
                ++accepted;
            }
        }
    }
    EXPECT_EQ(accepted, 54 * 14);
}

TEST(KeyboardShortcutSpec, ReservedCombinationsAreCanonical)
{
    const auto& reserved = KeyboardShortcutSpec::reservedCanonicalValues();
    EXPECT_EQ(reserved.size(), 28u);
    for (const auto& text : reserved) {
        const auto spec = KeyboardShortcutSpec::fromCanonicalValue(text);
        ASSERT_TRUE(spec) << text;
        EXPECT_EQ(spec->canonicalValue(), text);
    }
    for (const char* text : {"control+option+KeyH", "control+option+KeyP", "shift+command+KeyT", "command+Space",
             "control+command+Space", "command+ArrowDown", "control+Space"}) {
        EXPECT_TRUE(reserved.contains(text)) << text;
    }
    for (const char* text : {"control+option+KeyJ", "command+KeyB", "shift+command+KeyA", "option+Space"}) {
        EXPECT_FALSE(reserved.contains(text)) << text;
    }
}

TEST(KeyboardShortcutSpec, ModifierTextsMatchExactly)
{
    EXPECT_EQ(shortcutModifierFromRawValue("control"), Modifier::control);
    EXPECT_EQ(shortcutModifierFromRawValue("option"), Modifier::option);
    EXPECT_EQ(shortcutModifierFromRawValue("shift"), Modifier::shift);
    EXPECT_EQ(shortcutModifierFromRawValue("command"), Modifier::command);
    for (const char* text : {"Control", "alt", "cmd", "", " shift"}) {
        EXPECT_FALSE(shortcutModifierFromRawValue(text)) << text;
    }
}

} // namespace
