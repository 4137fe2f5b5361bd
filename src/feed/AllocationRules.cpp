/*
 * Implements the allocation-mode rules as stateless functions over the stored session state and
 * incoming allocations. A playability test ties an allocation to its library, and
 * carriedOverPosition decides whether a stored position survives a new allocation. The ordering
 * helpers sort items by batch position and find the item to show. Sorting works on a copy, leaving
 * the allocation's stored order for itemAtPosition.
 */
#include "feed/AllocationRules.h"

#include <algorithm>

namespace tovrin {

bool isPlayableAllocation(const ZentroviaAllocation& allocation, const std::optional<ZentroviaItem>& library)
{
    return allocation.isUsable() && library && library->itemType == "library"
        && library->itemID == allocation.libraryItemID;
}

bool isPlayableAllocation(const ZentroviaSessionState& state)
{
    return state.allocation && isPlayableAllocation(*state.allocation, state.currentLibrary);
}

AllocationPosition carriedOverPosition(const ZentroviaSessionState& stored, const ZentroviaAllocation& incoming)
{
    const std::int64_t count = incoming.itemCount;
    // Both values are checked against the incoming count. With 10 items, a stored position 4 and
    // display count 10 are kept, while a position of 11 or a negative count resets to position 1
    // and count 0.
    if (stored.allocation && stored.allocation->hasSamePlaybackTopology(incoming) && stored.positionInBatch >= 1
        && stored.positionInBatch <= count && stored.displayCount >= 0 && stored.displayCount <= count) {
        return {stored.positionInBatch, stored.displayCount};
    }
    return {};
}

std::optional<ZentroviaItem> chosenLibrary(
    const std::optional<ZentroviaItem>& answerLibrary, const ZentroviaSessionState& stored)
{
    return answerLibrary ? answerLibrary : stored.currentLibrary;
}

std::vector<ZentroviaAllocationItem> itemsInPlaybackOrder(const ZentroviaAllocation& allocation)
{
    std::vector<ZentroviaAllocationItem> sorted = allocation.items;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const auto& lhs, const auto& rhs) { return lhs.positionInBatch < rhs.positionInBatch; });
    return sorted;
}

std::size_t sequentialChoice(const std::vector<ZentroviaAllocationItem>& sorted, std::int64_t positionInBatch)
{
    const auto count = static_cast<std::int64_t>(sorted.size());
    // The clamp needs at least one item. For example, with positions [1, 2, 5] and a stored
    // position 4, the target is 3, no item has it, and index 2 is returned.
    const std::int64_t target = std::clamp<std::int64_t>(positionInBatch, 1, count);
    const auto found = std::find_if(
        sorted.begin(), sorted.end(), [target](const auto& item) { return item.positionInBatch == target; });
    if (found != sorted.end()) {
        return static_cast<std::size_t>(found - sorted.begin());
    }
    return static_cast<std::size_t>(target - 1);
}

const ZentroviaAllocationItem* itemAtPosition(const ZentroviaAllocation& allocation, std::int64_t positionInBatch)
{
    const auto found = std::find_if(allocation.items.begin(), allocation.items.end(),
        [positionInBatch](const auto& item) { return item.positionInBatch == positionInBatch; });
    // The pointer refers into allocation.items and stays valid only while that allocation is alive
    // and its item vector is unchanged.
    return found == allocation.items.end() ? nullptr : &*found;
}

} // namespace tovrin
