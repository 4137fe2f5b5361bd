#pragma once

#include "model/DateTime.h"
#include "model/JSONValue.h"
#include "model/KVTBatchContext.h"
#include "model/KVTBatchItem.h"
#include "model/KVTLocalCursor.h"
#include "model/KVTProgress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {

class JSONReader;

// The batch the client is working through: the batch as the service sent it, where the
// client stands in it, and the two sequences that order what it writes about its position.
// Guarded by `isUsable`; every transition yields none rather than a state that breaks it.
// Its own keys are its field names; the context, items and a pending report keep their
// snake_case keys.
struct KVTBatchState {
    std::int64_t selectionRevision = 0;
    KVTBatchContext context;
    std::vector<KVTBatchItem> batchItems;
    std::optional<std::string> batchRequestID;
    std::optional<std::int64_t> currentIndex; // none before the first item is shown
    std::int64_t displayCount = 0;
    std::int64_t cursorSequence = 0;
    std::int64_t progressSequence = 0;
    // Kept only by an older form of the state; no transition stores one.
    std::optional<KVTProgressRequest> pendingProgress;
    std::optional<Date> lastSyncedAt;
    bool requiresBootstrap = false;

    // Requires "selectionRevision", "context", "batchItems" and "displayCount"; absent or
    // null sequences and bootstrap mark read as 0, 0 and false; "lastSyncedAt" is an
    // internet date-time text. DecodingError otherwise.
    static KVTBatchState decodeOrThrow(const JSONValue& value);
    static std::optional<KVTBatchState> decode(const JSONValue& value);
    // Dates are written in whole seconds.
    JSONValue encode() const;

    bool isUsable() const;

    // The move to another item of this batch: the given index and display count, the
    // cursor sequence one more, no pending report.
    std::optional<KVTBatchState> moving(std::int64_t index, std::int64_t newDisplayCount) const;
    // A new report of the current item with the progress sequence one more, and the state
    // that carries that sequence. The report is handed back, not stored.
    std::optional<std::pair<KVTBatchState, KVTProgressRequest>> allocatingProgress(std::string_view reportID) const;
    // The same state without a pending report. Checks nothing.
    KVTBatchState discardingLegacyPendingProgress() const;
    // Takes over the position of a cursor read back at start, when the cursor belongs to this
    // identity and batch, fits it, and is not behind it.
    std::optional<KVTBatchState> restoring(const KVTLocalCursor& cursor, std::string_view sessionID,
        std::string_view deviceID, std::string_view serviceOrigin) const;
    // The cursor record of the current position.
    std::optional<KVTLocalCursor> localCursor(
        std::string_view sessionID, std::string_view deviceID, std::string_view serviceOrigin) const;

    friend bool operator==(const KVTBatchState& lhs, const KVTBatchState& rhs);

private:
    // The invariant in two halves: what the service sent (revision, scope, items), which no
    // move changes, and where the client stands in it. A transition from a usable state that
    // keeps the batch needs only the second half checked again.
    bool hasUsableBatch() const;
    bool hasUsablePosition() const;
    // The current index when it names an item of the batch.
    std::optional<std::size_t> currentItemIndex() const noexcept;
};

// Dates of the client's files: an internet date-time text in UTC with whole seconds.
JSONValue encodeStoredDate(Date date);
// An optional stored date: absent or null gives none; anything but a readable internet
// date-time text throws DecodingError naming the key.
std::optional<Date> optionalStoredDate(const JSONReader& reader, std::string_view key);

} // namespace tovrin
