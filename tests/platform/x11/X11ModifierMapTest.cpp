#include "platform/x11/X11ModifierMap.h"

#include "fakes/X11TestClients.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace tovrin {
namespace {

TEST(X11ModifierMap, BitsOfTheServersModifierKeys)
{
    test::OtherXClient client;
    const X11ModifierMap map = X11ModifierMap::read(client.connection());
    EXPECT_EQ(map.alt, XCB_MOD_MASK_1);
    EXPECT_EQ(map.numLock, XCB_MOD_MASK_2);
    EXPECT_EQ(map.super, XCB_MOD_MASK_4);
}

TEST(X11ModifierMap, FollowsAChangedMap)
{
    // Another program moves Num Lock from Mod2 to Mod3 and Alt from Mod1 to Mod5.
    test::OtherXClient client;
    xcb_connection_t* connection = client.connection();
    auto* reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    ASSERT_NE(reply, nullptr);
    const int perModifier = reply->keycodes_per_modifier;
    std::vector<xcb_keycode_t> keycodes(
        xcb_get_modifier_mapping_keycodes(reply), xcb_get_modifier_mapping_keycodes(reply) + 8 * perModifier);
    std::free(reply);
    const auto moveRow = [&](std::vector<xcb_keycode_t>& codes, int from, int to) {
        for (int k = 0; k < perModifier; ++k) {
            std::swap(codes[from * perModifier + k], codes[to * perModifier + k]);
        }
    };
    const auto setMap = [&](const std::vector<xcb_keycode_t>& codes) {
        auto* set = xcb_set_modifier_mapping_reply(connection,
            xcb_set_modifier_mapping(connection, static_cast<std::uint8_t>(perModifier), codes.data()), nullptr);
        const bool ok = set && set->status == XCB_MAPPING_STATUS_SUCCESS;
        std::free(set);
        return ok;
    };
    auto changed = keycodes;
    moveRow(changed, 4, 5); // Mod2 ↔ Mod3
    moveRow(changed, 3, 7); // Mod1 ↔ Mod5
    ASSERT_TRUE(setMap(changed));

    const X11ModifierMap map = X11ModifierMap::read(connection);
    EXPECT_EQ(map.numLock, XCB_MOD_MASK_3);
    EXPECT_EQ(map.alt, XCB_MOD_MASK_5);
    EXPECT_EQ(map.super, XCB_MOD_MASK_4);
    ASSERT_TRUE(setMap(keycodes));
}

} // namespace
} // namespace tovrin
