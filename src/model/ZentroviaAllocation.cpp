/*
 * Decodes, encodes and checks a batch allocation: a header naming the allocation, library and
 * section with the batch's start, limit and count, followed by its ordered items. decodeOrThrow
 * checks only the JSON shape; isUsable then enforces the content rules, and
 * hasSamePlaybackTopology compares two allocations on positions and ids alone.
 */
#include "model/ZentroviaAllocation.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"
#include "model/ZentroviaItemIdentity.h"
#include "model/ZentroviaWordPayloadV2.h"

#include <limits>

namespace tovrin {

namespace {

// Exactly 64 bytes, each an ASCII digit or a lower-case letter a to f.
bool isAllocationID(std::string_view text) noexcept
{
    // Length is checked first, so the character scan runs only on 64 bytes; upper-case letters A
    // to F are rejected.
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool isUsableItem(const ZentroviaAllocationItem& item)
{
    // An item is usable only as a word with a valid identity whose payload decodes together with
    // its title.
    if (!ZentroviaItemIdentity::isValid(item.itemID) || item.itemType != "word") {
        return false;
    }
    if (!ZentroviaWordPayloadV2::decode(item.payload, item.title)) {
        return false;
    }
    if (item.userState) {
        // Only the familiarity is tested, whichever scale the state key selects.
        const auto familiarity = item.userState->familiarity;
        // The state must name the same item it is attached to, compared after NFC, and the
        // familiarity must lie in 0 to 5 inclusive.
        if (!canonicallyEqual(item.userState->itemID, item.itemID) || familiarity < 0 || familiarity > 5) {
            return false;
        }
    }
    return true;
}

} // namespace

ZentroviaAllocationItem ZentroviaAllocationItem::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "allocation_item");
    ZentroviaAllocationItem item;
    item.positionInBatch = reader.requiredInt("position_in_batch");
    item.sourcePosition = reader.requiredInt("source_position");
    item.itemID = reader.requiredString("item_id");
    item.itemType = reader.requiredString("item_type");
    item.title = reader.requiredString("title");
    item.payload = reader.requiredMember("payload");
    // When present, its decoding errors propagate and fail the whole item.
    if (const JSONValue* state = reader.present("user_state")) {
        item.userState = ZentroviaUserState::decodeOrThrow(*state);
    }
    return item;
}

std::optional<ZentroviaAllocationItem> ZentroviaAllocationItem::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

// The keys decodeOrThrow requires are always written; user_state only when there is one.
JSONValue ZentroviaAllocationItem::encode() const
{
    JSONValue::Object out{
        {"position_in_batch", positionInBatch},
        {"source_position", sourcePosition},
        {"item_id", itemID},
        {"item_type", itemType},
        {"title", title},
        {"payload", payload},
    };
    if (userState) {
        out.emplace("user_state", userState->encode());
    }
    return out;
}

bool operator==(const ZentroviaAllocationItem& lhs, const ZentroviaAllocationItem& rhs)
{
    return lhs.positionInBatch == rhs.positionInBatch && lhs.sourcePosition == rhs.sourcePosition
        && canonicallyEqual(lhs.itemID, rhs.itemID) && canonicallyEqual(lhs.itemType, rhs.itemType)
        && canonicallyEqual(lhs.title, rhs.title) && lhs.payload == rhs.payload && lhs.userState == rhs.userState;
}

ZentroviaAllocation ZentroviaAllocation::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "allocation");
    ZentroviaAllocation allocation;
    allocation.allocationID = reader.requiredString("allocation_id");
    allocation.libraryItemID = reader.requiredString("library_item_id");
    allocation.sectionItemID = reader.requiredString("section_item_id");
    allocation.batchStartPosition = reader.requiredInt("batch_start_position");
    allocation.batchSizeLimit = reader.requiredInt("batch_size_limit");
    allocation.itemCount = reader.requiredInt("item_count");
    const auto& items = reader.requiredArray("items");
    allocation.items.reserve(items.size());
    // Any bad item throws out of the loop, so one malformed entry rejects the whole allocation.
    for (const auto& item : items) {
        allocation.items.push_back(ZentroviaAllocationItem::decodeOrThrow(item));
    }
    return allocation;
}

std::optional<ZentroviaAllocation> ZentroviaAllocation::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue ZentroviaAllocation::encode() const
{
    JSONValue::Array list;
    list.reserve(items.size());
    for (const auto& item : items) {
        list.push_back(item.encode());
    }
    return JSONValue::Object{
        {"allocation_id", allocationID},
        {"library_item_id", libraryItemID},
        {"section_item_id", sectionItemID},
        {"batch_start_position", batchStartPosition},
        {"batch_size_limit", batchSizeLimit},
        {"item_count", itemCount},
        {"items", std::move(list)},
    };
}

bool ZentroviaAllocation::isUsable() const
{
    if (!isAllocationID(allocationID)) {
        return false;
    }
    if (!ZentroviaItemIdentity::isValid(libraryItemID) || !ZentroviaItemIdentity::isValid(sectionItemID)) {
        return false;
    }
    // The header must describe a non-empty batch that fits its limit; e.g. limit 10 with count 12
    // fails.
    if (batchStartPosition < 1 || batchSizeLimit < 1 || itemCount < 1 || batchSizeLimit < itemCount) {
        return false;
    }
    // itemCount ≥ 1 here, so the comparison in unsigned terms is exact.
    if (items.size() != static_cast<std::uint64_t>(itemCount)) {
        return false;
    }
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t place = 0; // n − 1
    // Items must be numbered 1, 2, 3 … within the batch and carry consecutive source positions
    // from the start; e.g. start 41 with 3 items needs (1, 41), (2, 42), (3, 43).
    for (const auto& item : items) {
        // batchStartPosition ≥ 1, so start + (n − 1) can only overflow upwards.
        if (place > largest - batchStartPosition) {
            return false;
        }
        const std::int64_t expectedSource = batchStartPosition + place;
        if (item.positionInBatch != place + 1 || item.sourcePosition != expectedSource) {
            return false;
        }
        // Positions are checked before the payload is decoded, so a misnumbered batch is rejected
        // without decoding.
        if (!isUsableItem(item)) {
            return false;
        }
        ++place;
    }
    return true;
}

// Header fields and each item's positions and id must match in order; titles, types, payloads and
// user states may differ, so changed content in the same slots still counts as the same topology.
bool ZentroviaAllocation::hasSamePlaybackTopology(const ZentroviaAllocation& other) const
{
    if (!canonicallyEqual(allocationID, other.allocationID) || !canonicallyEqual(libraryItemID, other.libraryItemID)
        || !canonicallyEqual(sectionItemID, other.sectionItemID)) {
        return false;
    }
    // The item counts are compared before indexing other.items, so the loop below never reads past
    // either list.
    if (batchStartPosition != other.batchStartPosition || batchSizeLimit != other.batchSizeLimit
        || itemCount != other.itemCount || items.size() != other.items.size()) {
        return false;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& a = items[i];
        const auto& b = other.items[i];
        if (a.positionInBatch != b.positionInBatch || a.sourcePosition != b.sourcePosition
            || !canonicallyEqual(a.itemID, b.itemID)) {
            return false;
        }
    }
    return true;
}

bool operator==(const ZentroviaAllocation& lhs, const ZentroviaAllocation& rhs)
{
    // Items compare with their own operator==, which also covers payload and user state.
    return canonicallyEqual(lhs.allocationID, rhs.allocationID)
        && canonicallyEqual(lhs.libraryItemID, rhs.libraryItemID)
        && canonicallyEqual(lhs.sectionItemID, rhs.sectionItemID) && lhs.batchStartPosition == rhs.batchStartPosition
        && lhs.batchSizeLimit == rhs.batchSizeLimit && lhs.itemCount == rhs.itemCount && lhs.items == rhs.items;
}

} // namespace tovrin
