#include "platform/x11/X11HotKeyEventFilter.h"

#include "fakes/X11TestClients.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11KeyGrab.h"
#include "platform/x11/X11ModifierMap.h"

#include <gtest/gtest.h>

#include <memory>

namespace tovrin {
namespace {

using test::xdotool;

constexpr std::uint8_t keyKCode = 45;

class X11HotKeyEventFilterTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(grab_); }

    // Presses control+alt+K and waits until the application has seen it.
    void press()
    {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        ASSERT_TRUE(fence_.pass());
    }

    test::X11KeyFence fence_;
    X11Display display_ = X11Display::ofApplication().value();
    X11ModifierMap map_ = X11ModifierMap::read(display_.connection);
    std::uint16_t modifiers_ = X11ModifierMap::controlMask | map_.alt;
    std::optional<X11KeyGrab> grab_
        = X11KeyGrab::grab(display_.connection, display_.root, keyKCode, modifiers_, map_.numLock);
};

TEST_F(X11HotKeyEventFilterTest, PressNotTakenGoesToTheNextFilter)
{
    // The filter installed last sees events first.
    int earlier = 0;
    X11HotKeyEventFilter earlierFilter([&](std::uint32_t id) {
        EXPECT_EQ(id, 8u);
        ++earlier;
        return true;
    });
    earlierFilter.add(8, keyKCode, modifiers_);
    bool laterTakes = false;
    int later = 0;
    X11HotKeyEventFilter laterFilter([&](std::uint32_t id) {
        EXPECT_EQ(id, 7u);
        ++later;
        return laterTakes;
    });
    laterFilter.add(7, keyKCode, modifiers_);

    press();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(earlier, 1);

    laterTakes = true;
    press();
    EXPECT_EQ(later, 2);
    EXPECT_EQ(earlier, 1);

    // Forgotten hot keys reach no handler.
    laterFilter.removeAll();
    press();
    EXPECT_EQ(later, 2);
    EXPECT_EQ(earlier, 2);
}

TEST_F(X11HotKeyEventFilterTest, LockModifiersMatchOnlyWhenIgnored)
{
    int presses = 0;
    X11HotKeyEventFilter filter([&](std::uint32_t) {
        ++presses;
        return true;
    });
    filter.add(1, keyKCode, modifiers_);
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    press();
    EXPECT_EQ(presses, 0);
    filter.setIgnoredModifiers(X11ModifierMap::capsLockMask | map_.numLock);
    press();
    EXPECT_EQ(presses, 1);
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
}

TEST_F(X11HotKeyEventFilterTest, HandlerMayDestroyItsFilter)
{
    int presses = 0;
    std::unique_ptr<X11HotKeyEventFilter> filter;
    filter = std::make_unique<X11HotKeyEventFilter>([&](std::uint32_t) {
        ++presses;
        filter.reset();
        return true;
    });
    filter->add(1, keyKCode, modifiers_);
    press();
    press();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(filter, nullptr);
}

} // namespace
} // namespace tovrin
