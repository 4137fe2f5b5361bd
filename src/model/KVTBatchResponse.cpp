/*
 * Decodes the service's batch answer and decides whether it may be taken. `decodeOrThrow` and
 * `decode` copy out of a const value. `decodeChecked` moves the texts and JSON out of an rvalue
 * and works out `isUsable`'s rules while it decodes, yielding both the response and its `usable`
 * flag. Both paths apply the same rules, so a change to the rules in `isUsable` needs the same
 * change in `decodeChecked`. `context` gives the answer's scope as the record stored with the
 * batch.
 */
#include "model/KVTBatchResponse.h"

#include "model/JSONReader.h"
#include "model/JSONTake.h"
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
        // One undecodable item fails the whole response.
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

std::optional<KVTBatchResponse::Checked> KVTBatchResponse::decodeChecked(
    JSONValue&& value, std::string_view expectedRequestID)
{
    return decodeOrNone([&] {
        // The steps of `decodeOrThrow`, in its order, with the rules of `isUsable` on the way.
        const JSONReader reader(value, "batch_response");
        Checked checked;
        KVTBatchResponse& response = checked.response;
        response.schemaVersion = reader.requiredInt("schema_version");
        response.requestID = takeRequiredString(reader, "request_id");
        response.selectionRevision = reader.requiredInt("selection_revision");
        // When these first rules fail, the later checks are skipped, but decoding goes on to the
        // end. A malformed answer therefore still gives none rather than an unusable response.
        bool usable = response.schemaVersion == 2 && canonicallyEqual(response.requestID, expectedRequestID)
            && response.selectionRevision >= 1;

        const auto& items = reader.requiredArray("batch_items");
        response.batchItems.reserve(items.size());
        // Ids of usable items are ASCII, so byte equality is canonical equality. The views
        // stay valid: the list was reserved whole.
        std::unordered_set<std::string_view> seen;
        // The set is used only while the answer is still usable, so it is reserved only then.
        if (usable) {
            seen.reserve(items.size());
        }
        for (const auto& item : items) {
            const KVTBatchItem& decoded
                = response.batchItems.emplace_back(KVTBatchItem::decodeOrThrow(takeValue(item)));
            // Because of short-circuiting, once `usable` is false neither the item check nor the
            // insert runs, so the set holds only ids of usable items. Example: a second item with
            // id "x" after a first "x" makes the insert fail and `usable` false.
            usable = usable && decoded.isUsable() && seen.insert(decoded.itemID).second;
        }

        response.scopePathItemIDs
            = decodeItemIDList(reader.requiredArray("scope_path_item_ids"), "batch_response.scope_path_item_ids");
        response.scopeRootItemID = takeRequiredString(reader, "scope_root_item_id");
        response.nextItemID = takeOptionalString(reader, "next_item_id");
        response.rebaseReason = takeOptionalString(reader, "rebase_reason");
        response.emptyReason = takeOptionalString(reader, "empty_reason");
        response.serverTime = takeValue(reader.requiredMember("server_time"));

        // The scope is checked after it is decoded, which is after the items; the result does not
        // depend on this order.
        usable = usable
            && KVTBatchContext::isUsable(response.scopePathItemIDs, response.scopeRootItemID, response.nextItemID);
        if (response.batchItems.empty()) {
            // An empty batch needs no next item and exactly the reason "no_eligible_items"; any
            // other reason refuses it.
            usable = usable && !response.nextItemID && response.emptyReason && *response.emptyReason == noEligibleItems;
        } else {
            // A non-empty batch needs a next item and no empty reason.
            usable = usable && response.nextItemID && !response.emptyReason;
        }
        checked.usable = usable;
        return checked;
    });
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
    // Copies the three scope fields into a new record.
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
    // Items are checked before the duplicate check, so the set only ever sees ids of usable items,
    // as the comment below relies on.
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
        // Example: no items, no next item and the reason "no_eligible_items" is usable; the same
        // with a next item is not.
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
