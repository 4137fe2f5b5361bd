#pragma once

#include "model/KVTBatchItem.h"
#include "model/WordDisplay.h"
#include "model/ZentroviaAllocation.h"

namespace tovrin {

// Turns a learning item into the word card the word windows show.
class ItemDisplayMapper {
public:
    ItemDisplayMapper() = delete;

    // The longest meaning shown on the card, in user-perceived characters, before "…".
    static constexpr std::size_t maximumMeaningLength = 30;

    // The card of a batch item; the content-unavailable card for an item that is not usable.
    static WordDisplay display(const KVTBatchItem& item);
    // The card of an item of the older word allocation; empty texts (with the learning
    // state's label and degree) when its payload does not read as the item's word.
    static WordDisplay display(const ZentroviaAllocationItem& item);
};

} // namespace tovrin
