/*
 * Decodes and encodes the stored session record and derives changed copies of it. Decoding reads
 * the flat keys itself and hands the three nested records to their own decoders, so a failure in
 * any of them fails the session. Encoding writes the required keys first and adds each optional
 * one only when it is set. The two copy methods never change the session they are called on.
 * replacingKVTBatchState swaps in the given batch state as it is, while
 * isolatingIneligibleKVTBatch decides whether the batch must be emptied.
 */
#include "model/ZentroviaSessionState.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

namespace tovrin {

ZentroviaSessionState ZentroviaSessionState::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "session");
    ZentroviaSessionState state;
    state.sessionID = reader.requiredString("sessionID");
    state.deviceID = reader.requiredString("deviceID");
    state.credentialSlot = reader.optionalString("credentialSlot");
    state.pendingCredentialSlot = reader.optionalString("pendingCredentialSlot");
    if (const auto* library = reader.present("currentLibrary")) {
        state.currentLibrary = ZentroviaItem::decodeOrThrow(*library);
    }
    if (const auto* batch = reader.present("kvtBatchState")) {
        state.kvtBatchState = KVTBatchState::decodeOrThrow(*batch);
    }
    if (const auto* allocation = reader.present("allocation")) {
        state.allocation = ZentroviaAllocation::decodeOrThrow(*allocation);
    }
    state.positionInBatch = reader.requiredInt("positionInBatch");
    state.displayCount = reader.requiredInt("displayCount");
    state.lastSyncedAt = optionalStoredDate(reader, "lastSyncedAt");
    // lastError is required even when there is no error, so a stored session must carry the key,
    // for example as an empty text.
    state.lastError = reader.requiredString("lastError");
    return state;
}

std::optional<ZentroviaSessionState> ZentroviaSessionState::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue ZentroviaSessionState::encode() const
{
    // The required fields go in first. Each optional field below is added only when set, so its
    // absence reads back as none on decoding.
    JSONValue::Object out{
        {"sessionID", sessionID},
        {"deviceID", deviceID},
        {"positionInBatch", positionInBatch},
        {"displayCount", displayCount},
        {"lastError", lastError},
    };
    if (credentialSlot) {
        out.emplace("credentialSlot", *credentialSlot);
    }
    if (pendingCredentialSlot) {
        out.emplace("pendingCredentialSlot", *pendingCredentialSlot);
    }
    if (currentLibrary) {
        out.emplace("currentLibrary", currentLibrary->encode());
    }
    if (kvtBatchState) {
        out.emplace("kvtBatchState", kvtBatchState->encode());
    }
    if (allocation) {
        out.emplace("allocation", allocation->encode());
    }
    if (lastSyncedAt) {
        out.emplace("lastSyncedAt", encodeStoredDate(*lastSyncedAt));
    }
    return out;
}

ZentroviaSessionState ZentroviaSessionState::replacingKVTBatchState(std::optional<KVTBatchState> state) const
{
    // This is a full copy in which only the batch state differs, so the caller's session is left
    // as it was.
    ZentroviaSessionState next = *this;
    next.kvtBatchState = std::move(state);
    return next;
}

ZentroviaSessionState ZentroviaSessionState::isolatingIneligibleKVTBatch(
    const std::optional<KVTProgressRequest>& rejectedProgress, bool forceBootstrap) const
{
    // Without a batch there is nothing to isolate, and lastError is kept.
    if (!kvtBatchState) {
        return *this;
    }
    const auto& batch = *kvtBatchState;
    // With a rejected report, only the batch the report was made for is isolated. That batch must
    // have a request id equal to the report's and the same selection revision; a batch without a
    // request id never matches. Usability and forceBootstrap are not looked at on this path.
    if (rejectedProgress) {
        const bool sameBatch = batch.batchRequestID
            && canonicallyEqual(*batch.batchRequestID, rejectedProgress->batchRequestID)
            && batch.selectionRevision == rejectedProgress->selectionRevision;
        if (!sameBatch) {
            return *this;
        }
    } else if (!forceBootstrap && batch.isUsable()) {
        return *this;
    }
    // A batch that already waits for a fresh start is returned unchanged, lastError included, so
    // repeated calls give the same session.
    if (batch.requiresBootstrap) {
        return *this;
    }

    // The new batch keeps only the revision, the context, both sequence counters and the sync
    // date. Every other field holds what a default-constructed KVTBatchState holds, which drops
    // the batch's request id and contents.
    KVTBatchState emptied;
    emptied.selectionRevision = batch.selectionRevision;
    emptied.context = batch.context;
    emptied.cursorSequence = batch.cursorSequence;
    emptied.progressSequence = batch.progressSequence;
    emptied.lastSyncedAt = batch.lastSyncedAt;
    emptied.requiresBootstrap = true;

    ZentroviaSessionState next = *this;
    next.kvtBatchState = std::move(emptied);
    // Any earlier error text is replaced by isolatedBatchMessage.
    next.lastError = isolatedBatchMessage;
    return next;
}

bool operator==(const ZentroviaSessionState& lhs, const ZentroviaSessionState& rhs)
{
    return canonicallyEqual(lhs.sessionID, rhs.sessionID) && canonicallyEqual(lhs.deviceID, rhs.deviceID)
        && canonicallyEqualOptional(lhs.credentialSlot, rhs.credentialSlot)
        && canonicallyEqualOptional(lhs.pendingCredentialSlot, rhs.pendingCredentialSlot)
        && lhs.currentLibrary == rhs.currentLibrary && lhs.kvtBatchState == rhs.kvtBatchState
        && lhs.allocation == rhs.allocation && lhs.positionInBatch == rhs.positionInBatch
        && lhs.displayCount == rhs.displayCount && lhs.lastSyncedAt == rhs.lastSyncedAt
        && canonicallyEqual(lhs.lastError, rhs.lastError);
}

} // namespace tovrin
