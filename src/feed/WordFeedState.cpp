// The feed's state, its lock holder's helpers, the request context and the snapshots.

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "model/ItemDisplayMapper.h"
#include "model/ZentroviaWordPayloadV2.h"
#include "storage/KVTLocalCursorFile.h"
#include "storage/KeychainCredentialStore.h"
#include "storage/SessionStore.h"

namespace tovrin {

namespace {

// The title shown when there is no state or no current library.
constexpr const char* waitingTitle = "等待服务器内容";

// Returns a reference to a static empty optional when there is no batch, so request IDs can be
// compared without building temporaries.
const std::optional<std::string>& batchRequestIDOf(const std::optional<ZentroviaSessionState>& state)
{
    static const std::optional<std::string> none;
    return state && state->kvtBatchState ? state->kvtBatchState->batchRequestID : none;
}

// The batch item at the current index of a usable batch, when there is one.
const KVTBatchItem* currentBatchItem(const KVTBatchState* batch)
{
    // A batch without a current index, or with an index outside 0..size-1, has no current item.
    // For example, index 3 in a three-item batch gives null.
    if (!batch || !batch->currentIndex) {
        return nullptr;
    }
    const auto index = *batch->currentIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= batch->batchItems.size()) {
        return nullptr;
    }
    return &batch->batchItems[static_cast<std::size_t>(index)];
}

// A word item: of type "word", or without a type a word payload that reads with its title.
bool isWordItem(const KVTBatchItem& item)
{
    // An explicit type decides on its own; a typed item that is not a word is never checked
    // against the payload.
    if (item.itemType) {
        return *item.itemType == KVTBatchItem::wordItemType;
    }
    return item.contentSchema == KVTBatchItem::wordPayloadSchema
        && ZentroviaWordPayloadV2::decode(item.payload, item.title).has_value();
}

} // namespace

// random_ is seeded once from std::random_device.
WordFeedService::WordFeedService(ZentroviaAPIClient& apiClient, SessionStore& sessionStore,
    KeychainCredentialStore& credentialStore, std::string serviceOrigin, WordFeedOptions options, QObject* parent)
    : QObject(parent)
    , apiClient_(apiClient)
    , sessionStore_(sessionStore)
    , credentialStore_(credentialStore)
    , serviceOrigin_(std::move(serviceOrigin))
    , options_(std::move(options))
    , random_(std::random_device{}())
{ }

WordFeedService::~WordFeedService() = default;

// Replaces the state and works out three things: whether the batch is usable, whether recent
// playback survives, and whether an in-flight position report must be cancelled. The cursor file
// is pointed at the new session and batch request before state_ changes.
void WordFeedService::setState(std::optional<ZentroviaSessionState> newState, std::optional<bool> batchUsable)
{
    // An explicit batchUsable overrides the batch's own isUsable check. Without a batch the result
    // is false.
    const bool newBatchUsable
        = newState && newState->kvtBatchState && (batchUsable ? *batchUsable : newState->kvtBatchState->isUsable());
    // old refers to state_ itself, so it is only valid for comparison until the move below
    // replaces it.
    const auto& old = state_;
    // Recent words survive only when all of these hold: the session, both credential slots and the
    // batch's selection revision are unchanged, and the new batch is usable.
    const bool keepsRecentWords = old && newState && old->sessionID == newState->sessionID
        && old->credentialSlot == newState->credentialSlot
        && old->pendingCredentialSlot == newState->pendingCredentialSlot && old->kvtBatchState
        && newState->kvtBatchState
        && old->kvtBatchState->selectionRevision == newState->kvtBatchState->selectionRevision && newBatchUsable;
    if (!keepsRecentWords) {
        recentPlayback_ = {};
    }

    if (old) {
        // A report is tied to one session, credential pair and batch request. A change in any of
        // them, or clearing the state, cancels the report.
        const bool cancelsReport = !newState || old->sessionID != newState->sessionID
            || old->credentialSlot != newState->credentialSlot
            || old->pendingCredentialSlot != newState->pendingCredentialSlot
            || batchRequestIDOf(old) != batchRequestIDOf(newState);
        if (cancelsReport) {
            // The fields are cleared before the report learns of its cancellation.
            auto report = std::exchange(positionSyncOperation_, std::nullopt);
            positionSyncOperationID_.reset();
            if (report) {
                report->cancel();
            }
        }
    }

    if (newState) {
        // With no state, the cursor file is activated with no session and no request.
        sessionStore_.cursorFile()->activate(newState->sessionID, batchRequestIDOf(newState));
    } else {
        sessionStore_.cursorFile()->activate(std::nullopt, std::nullopt);
    }
    state_ = std::move(newState);
    batchUsable_ = newBatchUsable;
}

// A context exists only when there is both a state and a non-empty credential.
std::optional<WordFeedService::ActiveRequestContext> WordFeedService::activeRequestContext() const
{
    if (!state_ || !credential_ || credential_->empty()) {
        return std::nullopt;
    }
    return ActiveRequestContext{state_->sessionID, state_->deviceID, *credential_};
}

// True only while state_ still has the context's session ID and credential_ still equals its
// credential; the device ID is not compared.
bool WordFeedService::isActive(const ActiveRequestContext& context) const
{
    return state_ && state_->sessionID == context.sessionID && credential_ && *credential_ == context.credential;
}

// Drops legacy pending progress from a loaded batch. If the cursor file holds a cursor that
// restoring accepts for this session, device and service origin, the restored batch is used;
// otherwise the batch keeps its saved position.
ZentroviaSessionState WordFeedService::restoringLocalCursor(ZentroviaSessionState loaded)
{
    if (!loaded.kvtBatchState) {
        return loaded;
    }
    KVTBatchState batch = loaded.kvtBatchState->discardingLegacyPendingProgress();
    if (const auto cursor = sessionStore_.cursorFile()->load()) {
        if (auto restored = batch.restoring(*cursor, loaded.sessionID, loaded.deviceID, serviceOrigin_)) {
            batch = std::move(*restored);
        }
    }
    return loaded.replacingKVTBatchState(std::move(batch));
}

// Stores the message as lastError while holding the state-transition lock. lastSyncedAt is
// replaced only when a server time is given, and nothing happens without state.
QCoro::Task<void> WordFeedService::recordError(std::string message, std::optional<Date> serverSyncedAt)
{
    const auto lock = co_await acquireStateTransition();
    if (!state_) {
        co_return;
    }
    ZentroviaSessionState next = *state_;
    next.lastError = std::move(message);
    if (serverSyncedAt) {
        next.lastSyncedAt = serverSyncedAt;
    }
    setState(next);
    try {
        persist(next);
    } catch (...) {
        // The message stays in memory; a failed write of it is not worth another message.
    }
}

// Builds the snapshot for the UI. As a side effect, it records the shown word in recent playback
// when every condition for that holds.
PlaybackSnapshot WordFeedService::snapshot(std::optional<WordDisplay> display)
{
    PlaybackSnapshot result;
    result.requiresUserLogin = requiresUserLogin_;
    result.learningRetryAt = learningRetryAt_;
    // Without state, only the display, placeholder title and retry flag are filled in, and nothing
    // is recorded.
    if (!state_) {
        result.display = std::move(display);
        result.libraryTitle = waitingTitle;
        result.canRetryLearning = learningRetryNeeded_ && !requiresUserLogin_;
        return result;
    }

    const ZentroviaSessionState& state = *state_;
    // A batch that exists but is unusable hides the display, path titles and library item, while
    // lastError and the title are still shown.
    const bool unusableBatch = state.kvtBatchState && !batchUsable_;
    const KVTBatchItem* item = currentBatchItem(usableBatch());

    if (state.kvtBatchState) {
        if (item) {
            result.currentItemID = item->itemID;
        }
    } else if (display && state.allocation) {
        for (const auto& allocationItem : state.allocation->items) {
            if (allocationItem.positionInBatch == state.positionInBatch) {
                result.currentItemID = allocationItem.itemID;
                break;
            }
        }
    }
    result.hasCredential = credential_ && !credential_->empty();
    result.libraryTitle = state.currentLibrary ? state.currentLibrary->title : waitingTitle;
    result.lastError = state.lastError;
    if (!unusableBatch && item && item->pathTitles) {
        result.pathTitles = *item->pathTitles;
    }
    // Unlike the case without state, retry is offered only when nothing is displayed.
    result.canRetryLearning = learningRetryNeeded_ && !display && !requiresUserLogin_;
    // The first scope path item is taken as the library item.
    if (!unusableBatch && state.kvtBatchState && !state.kvtBatchState->context.scopePathItemIDs.empty()) {
        result.libraryItemID = state.kvtBatchState->context.scopePathItemIDs.front();
    }
    result.localExperienceAvailable
        = localExperienceAvailable_ && !state.pendingCredentialSlot && !identityTransitionSessionID_;

    // Recording needs a usable batch whose current item is a word, a credential, a display, no
    // login requirement, no identity transition and no pending credential.
    const bool records = !unusableBatch && !requiresUserLogin_ && !identityTransitionSessionID_
        && !state.pendingCredentialSlot && result.hasCredential && item && isWordItem(*item) && result.currentItemID
        && display;
    if (records) {
        // The full meaning is recorded in preference to the short one when it is present.
        recentPlayback_.record(*result.currentItemID, display->word, display->phonetic,
            display->fullMeaning ? *display->fullMeaning : display->meaning);
    }
    if (!unusableBatch) {
        result.display = std::move(display);
    }
    return result;
}

// Carries only the login flag, the placeholder title and a fixed error; there is no display and no
// retry flag.
PlaybackSnapshot WordFeedService::notInitializedSnapshot() const
{
    PlaybackSnapshot result;
    result.requiresUserLogin = requiresUserLogin_;
    result.libraryTitle = waitingTitle;
    result.lastError = "会话尚未初始化。";
    return result;
}

void WordFeedService::persist(const ZentroviaSessionState& state)
{
    sessionStore_.save(state);
}

// Loads the credential from the keychain when the state names a slot but nothing usable is in
// memory.
QCoro::Task<void> WordFeedService::reloadActiveCredentialIfNeeded()
{
    if (!state_ || !state_->credentialSlot || (credential_ && !credential_->empty())) {
        co_return;
    }
    const std::string sessionID = state_->sessionID;
    const std::string slot = *state_->credentialSlot;
    // A keychain error is thrown as it is: it never counts as a missing credential.
    const std::optional<std::string> value = co_await credentialStore_.load(slot);
    // The state can change during the await, so it is checked again. A changed session or slot, or
    // a credential that was loaded meanwhile, discards the value just read.
    if (!state_ || state_->sessionID != sessionID || state_->credentialSlot != slot
        || (credential_ && !credential_->empty())) {
        co_return;
    }
    // An empty value leaves credential_ as it was.
    if (value && !value->empty()) {
        credential_ = value;
    }
}

} // namespace tovrin
