/*
 * Stores the batch state under camelCase keys and moves its position forward. Usability is split
 * in two: `hasUsableBatch` checks revision, scope and items, and `hasUsablePosition` checks the
 * bootstrap flag, index, display count, sequences and pending report. `moving`,
 * `allocatingProgress` and `restoring` each need a usable state, change a copy and check its
 * position again. A refused step gives none, and all three are const. `localCursor` writes the
 * position out as a cursor, and `restoring` takes such a cursor back in after matching it against
 * this state and the given session, device and origin.
 */
#include "model/KVTBatchState.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

#include <limits>
#include <unordered_set>

namespace tovrin {

namespace {

// `moving` and `allocatingProgress` refuse at this value, so adding one to a sequence never
// overflows.
constexpr std::int64_t maximumSequence = std::numeric_limits<std::int64_t>::max();

// The position of `index` in a list of `count` elements, when it lies inside it.
std::optional<std::size_t> indexIn(std::int64_t index, std::size_t count) noexcept
{
    // Negative indices are refused before the unsigned cast. Example: index 3 with 3 items gives
    // none; index 2 gives 2.
    if (index < 0 || static_cast<std::uint64_t>(index) >= count) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(index);
}

} // namespace

JSONValue encodeStoredDate(Date date)
{
    return formatInternetDateTime(date);
}

std::optional<Date> optionalStoredDate(const JSONReader& reader, std::string_view key)
{
    // An absent date gives none; a text that does not parse is reported through `reader.fail` with
    // its key.
    const auto text = reader.optionalString(key);
    if (!text) {
        return std::nullopt;
    }
    const auto date = parseInternetDateTime(*text);
    if (!date) {
        reader.fail(key, "expected an internet date-time text");
    }
    return date;
}

KVTBatchState KVTBatchState::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "kvtBatchState");
    KVTBatchState state;
    state.selectionRevision = reader.requiredInt("selectionRevision");
    // The context is decoded with its own strict rules, with errors prefixed "context".
    state.context = KVTBatchContext::decodeOrThrow(reader.requiredValue("context"));
    const auto& items = reader.requiredArray("batchItems");
    state.batchItems.reserve(items.size());
    for (const auto& item : items) {
        state.batchItems.push_back(KVTBatchItem::decodeOrThrow(item));
    }
    state.batchRequestID = reader.optionalString("batchRequestID");
    // No index means no item is selected yet.
    state.currentIndex = reader.optionalInt("currentIndex");
    state.displayCount = reader.requiredInt("displayCount");
    // Absent sequences read as 0 and an absent bootstrap flag as false; `encode` always writes all
    // three.
    state.cursorSequence = reader.optionalInt("cursorSequence").value_or(0);
    state.progressSequence = reader.optionalInt("progressSequence").value_or(0);
    if (const auto* pending = reader.present("pendingProgress")) {
        state.pendingProgress = KVTProgressRequest::decodeOrThrow(*pending);
    }
    state.lastSyncedAt = optionalStoredDate(reader, "lastSyncedAt");
    state.requiresBootstrap = reader.optionalBool("requiresBootstrap").value_or(false);
    return state;
}

std::optional<KVTBatchState> KVTBatchState::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue KVTBatchState::encode() const
{
    JSONValue::Array items;
    items.reserve(batchItems.size());
    for (const auto& item : batchItems) {
        items.push_back(item.encode());
    }
    JSONValue::Object out{
        {"selectionRevision", selectionRevision},
        {"context", context.encode()},
        {"batchItems", std::move(items)},
        {"displayCount", displayCount},
        {"cursorSequence", cursorSequence},
        {"progressSequence", progressSequence},
        {"requiresBootstrap", requiresBootstrap},
    };
    if (batchRequestID) {
        out.emplace("batchRequestID", *batchRequestID);
    }
    if (currentIndex) {
        out.emplace("currentIndex", *currentIndex);
    }
    if (pendingProgress) {
        out.emplace("pendingProgress", pendingProgress->encode());
    }
    if (lastSyncedAt) {
        out.emplace("lastSyncedAt", encodeStoredDate(*lastSyncedAt));
    }
    return out;
}

std::optional<std::size_t> KVTBatchState::currentItemIndex() const noexcept
{
    // An index outside the items gives none, the same as having no index.
    return currentIndex ? indexIn(*currentIndex, batchItems.size()) : std::nullopt;
}

bool KVTBatchState::hasUsableBatch() const
{
    if (selectionRevision < 1 || !context.isUsable()) {
        return false;
    }
    // Ids of usable items are ASCII, so byte equality is canonical equality.
    std::unordered_set<std::string_view> seen;
    seen.reserve(batchItems.size());
    for (const auto& item : batchItems) {
        // One unusable item or repeated id refuses the whole batch.
        if (!item.isUsable() || !seen.insert(item.itemID).second) {
            return false;
        }
    }
    return true;
}

bool KVTBatchState::hasUsablePosition() const
{
    const auto count = static_cast<std::uint64_t>(batchItems.size());
    // A state flagged for bootstrap never has a usable position, whatever its other fields hold.
    if (requiresBootstrap) {
        return false;
    }
    // The display count must lie between 0 and the item count. Example: with 3 items, 4 fails.
    if (displayCount < 0 || static_cast<std::uint64_t>(displayCount) > count) {
        return false;
    }
    if (cursorSequence < 0 || progressSequence < 0) {
        return false;
    }
    // An absent request id is allowed here; a present but empty one is refused.
    if (batchRequestID && batchRequestID->empty()) {
        return false;
    }
    if (pendingProgress) {
        const auto& report = *pendingProgress;
        const auto index = currentItemIndex();
        // A pending report must match the state exactly: the same request id, revision, progress
        // sequence and index, and the id of the item at that index.
        if (!report.isUsable() || !batchRequestID || !canonicallyEqual(*batchRequestID, report.batchRequestID)
            || report.selectionRevision != selectionRevision || report.progressSequence != progressSequence || !index
            || report.currentIndex != *currentIndex
            || !canonicallyEqual(batchItems[*index].itemID, report.currentItemID)) {
            return false;
        }
    }
    if (count == 0) {
        // An empty batch needs no next item, no pending report, no index and nothing displayed.
        return !context.nextItemID && !pendingProgress && !currentIndex && displayCount == 0;
    }
    if (!context.nextItemID) {
        return false;
    }
    // With no index, nothing may have been displayed yet.
    if (!currentIndex) {
        return displayCount == 0;
    }
    // With an index, it must lie within the items and at least one item must have been shown.
    return currentItemIndex().has_value() && displayCount >= 1;
}

bool KVTBatchState::isUsable() const
{
    return hasUsablePosition() && hasUsableBatch();
}

std::optional<KVTBatchState> KVTBatchState::moving(std::int64_t index, std::int64_t newDisplayCount) const
{
    // The range and overflow checks come before the full usability check.
    if (!indexIn(index, batchItems.size()) || cursorSequence >= maximumSequence || !isUsable()) {
        return std::nullopt;
    }
    KVTBatchState next = *this;
    next.currentIndex = index;
    next.displayCount = newDisplayCount;
    // Each move raises the cursor sequence by one, drops any pending report and clears the
    // bootstrap flag.
    next.cursorSequence = cursorSequence + 1;
    next.pendingProgress.reset();
    next.requiresBootstrap = false;
    // Revision, scope and items are those of this usable state.
    if (!next.hasUsablePosition()) {
        return std::nullopt;
    }
    return next;
}

std::optional<std::pair<KVTBatchState, KVTProgressRequest>> KVTBatchState::allocatingProgress(
    std::string_view reportID) const
{
    const auto index = currentItemIndex();
    // Progress needs a request id and a selected item, besides a usable state and a non-empty
    // report id.
    if (!batchRequestID || !index || reportID.empty() || progressSequence >= maximumSequence || !isUsable()) {
        return std::nullopt;
    }
    KVTProgressRequest report;
    report.schemaVersion = 1;
    report.reportID = std::string(reportID);
    report.selectionRevision = selectionRevision;
    report.batchRequestID = *batchRequestID;
    report.currentItemID = batchItems[*index].itemID;
    report.currentIndex = *currentIndex;
    // Example: a state at progress sequence 4 gives a report with 5 and a new state at 5.
    report.progressSequence = progressSequence + 1;

    KVTBatchState next = *this;
    next.progressSequence = report.progressSequence;
    // The report travels beside the returned state instead of inside it, which is why the new
    // state holds no pending report.
    next.pendingProgress.reset();
    if (!report.isUsable() || !next.hasUsablePosition()) {
        return std::nullopt;
    }
    return std::pair{std::move(next), std::move(report)};
}

KVTBatchState KVTBatchState::discardingLegacyPendingProgress() const
{
    // Keeps everything else as it is and runs no checks.
    KVTBatchState next = *this;
    next.pendingProgress.reset();
    return next;
}

std::optional<KVTBatchState> KVTBatchState::restoring(const KVTLocalCursor& cursor, std::string_view sessionID,
    std::string_view deviceID, std::string_view serviceOrigin) const
{
    if (!cursor.isUsable()) {
        return std::nullopt;
    }
    // The cursor must belong to the same session, device, service origin, revision and batch
    // request.
    if (!canonicallyEqual(cursor.sessionID, sessionID) || !canonicallyEqual(cursor.deviceID, deviceID)
        || !canonicallyEqual(cursor.serviceOrigin, serviceOrigin) || cursor.selectionRevision != selectionRevision
        || !batchRequestID || !canonicallyEqual(*batchRequestID, cursor.batchRequestID)) {
        return std::nullopt;
    }
    const auto index = indexIn(cursor.currentIndex, batchItems.size());
    // The cursor's index must lie within the items and point at the item it names, and its display
    // count must not exceed the item count.
    if (!index || !canonicallyEqual(batchItems[*index].itemID, cursor.currentItemID)
        || static_cast<std::uint64_t>(cursor.displayCount) > batchItems.size()) {
        return std::nullopt;
    }
    // A cursor may not lag behind this state; equal sequences are accepted. Example: state cursor
    // sequence 5 and cursor 4 gives none.
    if (cursor.cursorSequence < cursorSequence || cursor.progressSequence < progressSequence) {
        return std::nullopt;
    }
    if (!isUsable()) {
        return std::nullopt;
    }
    KVTBatchState next = *this;
    next.currentIndex = cursor.currentIndex;
    next.displayCount = cursor.displayCount;
    next.cursorSequence = cursor.cursorSequence;
    next.progressSequence = cursor.progressSequence;
    // The restored position takes the cursor's sequences and drops any pending report.
    next.pendingProgress.reset();
    if (!next.hasUsablePosition()) {
        return std::nullopt;
    }
    return next;
}

std::optional<KVTLocalCursor> KVTBatchState::localCursor(
    std::string_view sessionID, std::string_view deviceID, std::string_view serviceOrigin) const
{
    const auto index = currentItemIndex();
    // A cursor is only written for a usable state with a request id and a selected item.
    if (!batchRequestID || !index || !isUsable()) {
        return std::nullopt;
    }
    KVTLocalCursor cursor;
    cursor.sessionID = std::string(sessionID);
    cursor.deviceID = std::string(deviceID);
    cursor.serviceOrigin = std::string(serviceOrigin);
    cursor.selectionRevision = selectionRevision;
    cursor.batchRequestID = *batchRequestID;
    cursor.currentItemID = batchItems[*index].itemID;
    cursor.currentIndex = *currentIndex;
    cursor.displayCount = displayCount;
    cursor.cursorSequence = cursorSequence;
    cursor.progressSequence = progressSequence;
    // The cursor's own rules are checked last and can still refuse it.
    if (!cursor.isUsable()) {
        return std::nullopt;
    }
    return cursor;
}

bool operator==(const KVTBatchState& lhs, const KVTBatchState& rhs)
{
    // Only the request id compares canonically; the other fields compare as values.
    return lhs.selectionRevision == rhs.selectionRevision && lhs.context == rhs.context
        && lhs.batchItems == rhs.batchItems && canonicallyEqualOptional(lhs.batchRequestID, rhs.batchRequestID)
        && lhs.currentIndex == rhs.currentIndex && lhs.displayCount == rhs.displayCount
        && lhs.cursorSequence == rhs.cursorSequence && lhs.progressSequence == rhs.progressSequence
        && lhs.pendingProgress == rhs.pendingProgress && lhs.lastSyncedAt == rhs.lastSyncedAt
        && lhs.requiresBootstrap == rhs.requiresBootstrap;
}

} // namespace tovrin
