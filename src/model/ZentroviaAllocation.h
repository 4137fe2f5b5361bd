#pragma once

#include "model/JSONValue.h"
#include "model/ZentroviaUserState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {

// One word of an older allocation, at its place in the allocation and in the book's run.
// It has no validity check of its own: its allocation checks it.
struct ZentroviaAllocationItem {
    std::int64_t positionInBatch = 0; // counted from 1
    std::int64_t sourcePosition = 0; // the allocation's start position + place − 1
    std::string itemID;
    std::string itemType;
    std::string title;
    JSONValue payload; // a word payload; any JSON value, null included
    std::optional<ZentroviaUserState> userState;

    static ZentroviaAllocationItem decodeOrThrow(const JSONValue& value);
    static std::optional<ZentroviaAllocationItem> decode(const JSONValue& value);
    JSONValue encode() const;

    friend bool operator==(const ZentroviaAllocationItem& lhs, const ZentroviaAllocationItem& rhs);
};

// The older word allocation: a numbered run of word items from one section of a word book.
struct ZentroviaAllocation {
    std::string allocationID;
    std::string libraryItemID;
    std::string sectionItemID;
    std::int64_t batchStartPosition = 0;
    std::int64_t batchSizeLimit = 0;
    std::int64_t itemCount = 0;
    std::vector<ZentroviaAllocationItem> items;

    // All seven keys are required; one item that fails fails the allocation. Nothing else is
    // checked: a decoded allocation may still be unusable.
    static ZentroviaAllocation decodeOrThrow(const JSONValue& value);
    static std::optional<ZentroviaAllocation> decode(const JSONValue& value);
    JSONValue encode() const;

    // The numbering is consistent (without overflow) and every item is a word the client can
    // show: its id, type, payload and learning state are checked.
    bool isUsable() const;
    // Same ids, numbers and items (position, source position and id, in order); contents and
    // learning states are not compared. Symmetric; neither needs to be usable.
    bool hasSamePlaybackTopology(const ZentroviaAllocation& other) const;

    friend bool operator==(const ZentroviaAllocation& lhs, const ZentroviaAllocation& rhs);
};

} // namespace tovrin
