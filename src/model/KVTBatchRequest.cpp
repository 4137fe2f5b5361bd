/*
 * Builds the next batch request from the stored batch state and writes it as JSON. `next` chooses
 * between the bootstrap and the follow-up request, `encode` writes the scope only when revision,
 * path and root are all set, and `isUsable` checks the follow-up scope with the same rules as
 * `KVTBatchContext`.
 */
#include "model/KVTBatchRequest.h"

#include "model/Identifiers.h"
#include "model/KVTBatchContext.h"
#include "model/KVTBatchState.h"
#include "model/Unicode.h"

namespace tovrin {

KVTBatchRequest KVTBatchRequest::next(const KVTBatchState* after, bool forceBootstrap)
{
    KVTBatchRequest request;
    request.schemaVersion = 1;
    // Each call makes a new request id, so two calls after the same state never give equal
    // requests.
    request.requestID = makeLowercaseUUID();
    // A forced bootstrap, no state or an unusable state each give the bootstrap request: only
    // schema and id, with every scope field absent.
    if (!forceBootstrap && after != nullptr && after->isUsable()) {
        request.selectionRevision = after->selectionRevision;
        request.scopePathItemIDs = after->context.scopePathItemIDs;
        request.scopeRootItemID = after->context.scopeRootItemID;
        request.nextItemID = after->context.nextItemID;
    }
    return request;
}

KVTBatchRequest KVTBatchRequest::next(const std::optional<KVTBatchState>& after, bool forceBootstrap)
{
    return next(after ? &*after : nullptr, forceBootstrap);
}

JSONValue KVTBatchRequest::encode() const
{
    JSONValue::Object out{
        {"schema_version", schemaVersion},
        {"request_id", requestID},
    };
    // If any one of the three is missing, no scope key is written at all, even when a next item is
    // set.
    if (selectionRevision && scopePathItemIDs && scopeRootItemID) {
        out.emplace("selection_revision", *selectionRevision);
        out.emplace("scope_path_item_ids", encodeItemIDList(*scopePathItemIDs));
        out.emplace("scope_root_item_id", *scopeRootItemID);
        // Unlike the context record, this writes an explicit null when there is no next item.
        out.emplace("next_item_id", nextItemID ? JSONValue(*nextItemID) : JSONValue(nullptr));
    }
    return out;
}

bool KVTBatchRequest::isBootstrap() const noexcept
{
    // A request with only `nextItemID` set is not a bootstrap. `isUsable` then refuses it, because
    // it has no revision.
    return !selectionRevision && !scopePathItemIDs && !scopeRootItemID && !nextItemID;
}

bool KVTBatchRequest::isUsable() const
{
    if (schemaVersion != 1 || requestID.empty()) {
        return false;
    }
    if (isBootstrap()) {
        return true;
    }
    return selectionRevision && *selectionRevision >= 1 && scopePathItemIDs && scopeRootItemID
        && KVTBatchContext::isUsable(*scopePathItemIDs, *scopeRootItemID, nextItemID);
}

bool operator==(const KVTBatchRequest& lhs, const KVTBatchRequest& rhs)
{
    return lhs.schemaVersion == rhs.schemaVersion && canonicallyEqual(lhs.requestID, rhs.requestID)
        && lhs.selectionRevision == rhs.selectionRevision
        && canonicallyEqualLists(lhs.scopePathItemIDs, rhs.scopePathItemIDs)
        && canonicallyEqualOptional(lhs.scopeRootItemID, rhs.scopeRootItemID)
        && canonicallyEqualOptional(lhs.nextItemID, rhs.nextItemID);
}

} // namespace tovrin
