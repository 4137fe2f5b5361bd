#include "model/KVTBatchResponse.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

#include <unordered_set>

namespace tovrin {

KVTBatchResponse KVTBatchResponse::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "batch_response");
    KVTBatchResponse response;
    response.schemaVersion = reader.requiredInt("schema_version");
    response.requestID = reader.requiredString("request_id");
    response.selectionRevision = reader.requiredInt("selection_revision");
    const auto& items = reader.requiredArray("batch_items");
    response.batchItems.reserve(items.size());
    for (const auto& item : items) {
        response.batchItems.push_back(KVTBatchItem::decodeOrThrow(item));
    }
    response.scopePathItemIDs
        = decodeItemIDList(reader.requiredArray("scope_path_item_ids"), "batch_response.scope_path_item_ids");
    response.scopeRootItemID = reader.requiredString("scope_root_item_id");
    response.nextItemID = reader.optionalString("next_item_id");
    response.rebaseReason = reader.optionalString("rebase_reason");
    response.emptyReason = reader.optionalString("empty_reason");
    // Required, but null is a value here: only absence fails.
    response.serverTime = reader.requiredMember("server_time");
    return response;
}

std::optional<KVTBatchResponse> KVTBatchResponse::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue KVTBatchResponse::encode() const
{
    JSONValue::Array items;
    items.reserve(batchItems.size());
    for (const auto& item : batchItems) {
        items.push_back(item.encode());
    }
    JSONValue::Object out{
        {"schema_version", schemaVersion},
        {"request_id", requestID},
        {"selection_revision", selectionRevision},
        {"batch_items", std::move(items)},
        {"scope_path_item_ids", encodeItemIDList(scopePathItemIDs)},
        {"scope_root_item_id", scopeRootItemID},
        {"server_time", serverTime},
    };
    if (nextItemID) {
        out.emplace("next_item_id", *nextItemID);
    }
    if (rebaseReason) {
        out.emplace("rebase_reason", *rebaseReason);
    }
    if (emptyReason) {
        out.emplace("empty_reason", *emptyReason);
    }
    return out;
}

KVTBatchContext KVTBatchResponse::context() const
{
    return {scopePathItemIDs, scopeRootItemID, nextItemID};
}

bool KVTBatchResponse::isUsable(std::string_view expectedRequestID) const
{
    if (schemaVersion != 2 || !canonicallyEqual(requestID, expectedRequestID) || selectionRevision < 1) {
        return false;
    }
    if (!KVTBatchContext::isUsable(scopePathItemIDs, scopeRootItemID, nextItemID)) {
        return false;
    }
    for (const auto& item : batchItems) {
        if (!item.isUsable()) {
            return false;
        }
    }
    // Ids of usable items are ASCII, so byte equality is canonical equality.
    std::unordered_set<std::string_view> seen;
    seen.reserve(batchItems.size());
    for (const auto& item : batchItems) {
        if (!seen.insert(item.itemID).second) {
            return false;
        }
    }
    if (batchItems.empty()) {
        return !nextItemID && emptyReason && *emptyReason == noEligibleItems;
    }
    return nextItemID && !emptyReason;
}

bool operator==(const KVTBatchResponse& lhs, const KVTBatchResponse& rhs)
{
    return lhs.schemaVersion == rhs.schemaVersion && canonicallyEqual(lhs.requestID, rhs.requestID)
        && lhs.selectionRevision == rhs.selectionRevision && lhs.batchItems == rhs.batchItems
        && canonicallyEqualLists(lhs.scopePathItemIDs, rhs.scopePathItemIDs)
        && canonicallyEqual(lhs.scopeRootItemID, rhs.scopeRootItemID)
        && canonicallyEqualOptional(lhs.nextItemID, rhs.nextItemID)
        && canonicallyEqualOptional(lhs.rebaseReason, rhs.rebaseReason)
        && canonicallyEqualOptional(lhs.emptyReason, rhs.emptyReason) && lhs.serverTime == rhs.serverTime;
}

} // namespace tovrin
