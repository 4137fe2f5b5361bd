#include "platform/x11/X11KeyGrab.h"

#include "fakes/X11TestClients.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11ModifierMap.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace tovrin {
namespace {

using test::OtherXClient;

constexpr std::uint16_t shift = X11ModifierMap::shiftMask;
constexpr std::uint16_t lock = X11ModifierMap::capsLockMask;
constexpr std::uint16_t control = X11ModifierMap::controlMask;
constexpr std::uint16_t mod1 = 1 << 3;
constexpr std::uint16_t mod2 = 1 << 4;
constexpr std::uint8_t keyP = 33;

TEST(X11KeyGrab, LockVariants)
{
    const struct {
        const char* name;
        std::uint16_t modifiers;
        std::uint16_t numLock;
        std::vector<std::uint16_t> variants;
    } cases[] = {
        {"four states", control | mod1, mod2,
            {control | mod1, control | mod1 | lock, control | mod1 | mod2, control | mod1 | lock | mod2}},
        {"no modifiers", 0, mod2, {0, lock, mod2, lock | mod2}},
        {"no Num Lock modifier", control | shift, 0, {control | shift, control | shift | lock}},
        {"Num Lock shares a bit with the modifiers", control | mod2, mod2, {control | mod2, control | mod2 | lock}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X11KeyGrab::lockVariants(c.modifiers, c.numLock), c.variants) << c.name;
    }
}

class X11KeyGrabOnDisplay : public testing::Test {
protected:
    X11Display display = X11Display::ofApplication().value();
    std::uint16_t numLock = X11ModifierMap::read(display.connection).numLock;
};

TEST_F(X11KeyGrabOnDisplay, HoldsEveryVariantUntilDestroyed)
{
    OtherXClient other;
    {
        auto grab = X11KeyGrab::grab(display.connection, display.root, keyP, control | mod1, numLock);
        ASSERT_TRUE(grab);
        EXPECT_EQ(grab->keyCode(), keyP);
        EXPECT_EQ(grab->modifiers(), control | mod1);
        // Moved, it is still held once.
        X11KeyGrab moved = std::move(*grab);
        grab.reset();
        for (const auto variant : X11KeyGrab::lockVariants(control | mod1, numLock)) {
            EXPECT_EQ(other.grabKey(keyP, variant), XCB_ACCESS) << variant;
        }
    }
    for (const auto variant : X11KeyGrab::lockVariants(control | mod1, numLock)) {
        EXPECT_EQ(other.grabKey(keyP, variant), 0) << variant;
    }
}

TEST_F(X11KeyGrabOnDisplay, OneRefusedVariantReleasesTheOthers)
{
    const auto variants = X11KeyGrab::lockVariants(control | mod1, numLock);
    for (std::size_t taken = 0; taken < variants.size(); ++taken) {
        SCOPED_TRACE(variants[taken]);
        OtherXClient other;
        ASSERT_EQ(other.grabKey(keyP, variants[taken]), 0);

        std::uint8_t error = 0;
        EXPECT_FALSE(X11KeyGrab::grab(display.connection, display.root, keyP, control | mod1, numLock, &error));
        EXPECT_EQ(error, XCB_ACCESS);
        // Nothing stays grabbed by the refused attempt.
        OtherXClient third;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (i != taken) {
                EXPECT_EQ(third.grabKey(keyP, variants[i]), 0) << variants[i];
            }
        }
    }
}

} // namespace
} // namespace tovrin
