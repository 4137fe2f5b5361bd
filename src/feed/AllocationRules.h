#pragma once

#include "model/ZentroviaAllocation.h"
#include "model/ZentroviaItem.h"
#include "model/ZentroviaSessionState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tovrin {

// The rules of the older word allocation mode, as pure functions of the session state.

// The state's allocation can be shown: it is usable and belongs to the state's current
// library (present, of type exactly "library", with the allocation's library id).
bool isPlayableAllocation(const ZentroviaSessionState& state);
// The same test for an allocation and a library that are about to be stored.
bool isPlayableAllocation(const ZentroviaAllocation& allocation, const std::optional<ZentroviaItem>& library);

// Where a newly committed allocation starts.
struct AllocationPosition {
    std::int64_t positionInBatch = 1;
    std::int64_t displayCount = 0;
};
// The stored position and count stay when the stored allocation has the same playback
// topology as `incoming` and both fit its item count; otherwise position 1, count 0.
AllocationPosition carriedOverPosition(const ZentroviaSessionState& stored, const ZentroviaAllocation& incoming);

// The library an answer's allocation is stored with: the answer's, else the stored one.
std::optional<ZentroviaItem> chosenLibrary(
    const std::optional<ZentroviaItem>& answerLibrary, const ZentroviaSessionState& stored);

// A copy of the items in playback order: ascending `positionInBatch`, equal positions in the
// order the service sent them.
std::vector<ZentroviaAllocationItem> itemsInPlaybackOrder(const ZentroviaAllocation& allocation);

// The index, in `sorted` (not empty), of the item shown in order for the stored position: the
// position clamped to 1…n, the first item with that position, else the item at that place.
std::size_t sequentialChoice(const std::vector<ZentroviaAllocationItem>& sorted, std::int64_t positionInBatch);

// The first item, in stored order, at the position; none when no item has it.
const ZentroviaAllocationItem* itemAtPosition(const ZentroviaAllocation& allocation, std::int64_t positionInBatch);

} // namespace tovrin
