/*
 * Checks the allocation rules with table-driven cases. They cover when a stored batch position and
 * display count carry over to an incoming allocation, when an allocation may play with a library,
 * which library a session keeps, and how items are put in playback order and a position is turned
 * into an index. storedWith builds the session state each case starts from. The other helpers come
 * from the service payload fakes.
 */
#include "feed/AllocationRules.h"

#include "fakes/ServicePayloads.h"

#include <gtest/gtest.h>

namespace tovrin::test {
namespace {

ZentroviaSessionState storedWith(std::optional<ZentroviaAllocation> stored, std::int64_t position, std::int64_t count)
{
    ZentroviaSessionState state;
    state.sessionID = "6f1c2d3e-4b5a-4c6d-8e7f-901234567890";
    state.deviceID = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
    // The library is read before the move below, which leaves stored empty; with no allocation the
    // state has neither an allocation nor a library.
    if (stored) {
        state.currentLibrary = libraryOf(*stored);
    }
    state.allocation = std::move(stored);
    state.positionInBatch = position;
    state.displayCount = count;
    return state;
}

TEST(AllocationRulesTest, APositionIsCarriedOverOnlyToTheSameTopologyAndWhereItFits)
{
    // Each variant differs from allocation(5) in one thing only: renumbered in its fifth item's
    // id, longer in its item count. A rejected carry-over always comes back as position 1 and
    // count 0.
    ZentroviaAllocation renumbered = allocation(5);
    renumbered.items[4].itemID = itemID(99);
    ZentroviaAllocation longer = allocation(6);
    struct Case {
        const char* name;
        std::optional<ZentroviaAllocation> stored;
        std::int64_t position;
        std::int64_t count;
        ZentroviaAllocation incoming;
        AllocationPosition expected;
    };
    // As pinned here, a position carries over only for a matching allocation and only where it
    // lies within 1..5 and its count within 0..5.
    const Case cases[] = {
        {"same topology, inside", allocation(5), 3, 2, allocation(5), {3, 2}},
        {"same topology, last item, all shown", allocation(5), 5, 5, allocation(5), {5, 5}},
        {"same topology, nothing shown yet", allocation(5), 4, 0, allocation(5), {4, 0}},
        {"no stored allocation", std::nullopt, 3, 2, allocation(5), {1, 0}},
        {"one item id differs", allocation(5), 3, 2, renumbered, {1, 0}},
        {"another item count", allocation(5), 3, 2, longer, {1, 0}},
        {"another start position", allocation(5, 1), 3, 2, allocation(5, 11), {1, 0}},
        {"position 0", allocation(5), 0, 0, allocation(5), {1, 0}},
        {"position past the end", allocation(5), 6, 1, allocation(5), {1, 0}},
        {"count past the end", allocation(5), 2, 6, allocation(5), {1, 0}},
        {"negative count", allocation(5), 2, -1, allocation(5), {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = carriedOverPosition(storedWith(c.stored, c.position, c.count), c.incoming);
        EXPECT_EQ(result.positionInBatch, c.expected.positionInBatch);
        EXPECT_EQ(result.displayCount, c.expected.displayCount);
    }
}

TEST(AllocationRulesTest, AnAllocationPlaysOnlyWithItsOwnLibrary)
{
    const ZentroviaAllocation usable = allocation(3);
    // Only itemCount differs from the usable allocation, so that field alone makes it unplayable
    // even with its own library.
    ZentroviaAllocation unusable = usable;
    unusable.itemCount = 4;
    ZentroviaItem otherType = libraryOf(usable);
    // The case's name says this type differs from the library's only in letter case, and it must
    // still be rejected.
    otherType.itemType = "Library";
    ZentroviaItem otherID = libraryOf(usable);
    otherID.itemID = itemID(8000);
    struct Case {
        const char* name;
        ZentroviaAllocation allocation;
        std::optional<ZentroviaItem> library;
        bool playable;
    };
    const Case cases[] = {
        {"its library", usable, libraryOf(usable), true},
        {"no library", usable, std::nullopt, false},
        {"type differs in case", usable, otherType, false},
        {"another library", usable, otherID, false},
        {"unusable allocation", unusable, libraryOf(unusable), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPlayableAllocation(c.allocation, c.library), c.playable);
        // Both overloads are checked, the state's library replaced by the case's so that they see
        // the same pair.
        ZentroviaSessionState state = storedWith(c.allocation, 1, 0);
        state.currentLibrary = c.library;
        EXPECT_EQ(isPlayableAllocation(state), c.playable);
    }
    EXPECT_FALSE(isPlayableAllocation(storedWith(std::nullopt, 1, 0)));

    // The library of the answer wins; without one the stored library is kept.
    const ZentroviaSessionState stored = storedWith(usable, 1, 0);
    EXPECT_EQ(chosenLibrary(otherID, stored), otherID);
    EXPECT_EQ(chosenLibrary(std::nullopt, stored), libraryOf(usable));
}

TEST(AllocationRulesTest, ItemsPlayInPositionOrderAndTheStoredPositionIsClamped)
{
    // Positions as sent: 3, 1, 2, 2 (the two 2s keep their order), with a gap at 4.
    ZentroviaAllocation sent = allocation(4);
    sent.items[0].positionInBatch = 3;
    sent.items[1].positionInBatch = 1;
    sent.items[2].positionInBatch = 2;
    sent.items[3].positionInBatch = 2;
    // Position 1 is item 2, the equal positions 2 are items 3 then 4 as sent, and position 3 is
    // item 1.
    const auto sorted = itemsInPlaybackOrder(sent);
    std::vector<std::string> order;
    for (const auto& item : sorted) {
        order.push_back(item.itemID);
    }
    EXPECT_EQ(order, (std::vector<std::string>{itemID(2), itemID(3), itemID(4), itemID(1)}));
    // The stored allocation keeps the service's order.
    EXPECT_EQ(sent.items[0].itemID, itemID(1));

    struct Case {
        std::int64_t position;
        std::size_t index;
    };
    const Case cases[] = {
        {-3, 0}, // below 2: position 1
        {0, 0}, {1, 0}, {2, 1}, // the first of the equal positions
        {3, 3}, {4, 3}, // no item has position 4: the fourth item of the order
        {9, 3}, // above n: position n
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // For example, position 2 gives index 1, the first of the two items at position 2 in the
        // sorted order.
        EXPECT_EQ(sequentialChoice(sorted, c.position), c.index);
    }

    // This looks in the service's order and finds item 3, the first item with position 2. Position
    // 4 belongs to no item, so the result is null.
    EXPECT_EQ(itemAtPosition(sent, 2)->itemID, itemID(3));
    EXPECT_EQ(itemAtPosition(sent, 4), nullptr);
}

} // namespace
} // namespace tovrin::test
