// The road to the service for learning content: fetching a batch, deciding whether its answer
// may still be committed, storing it, and the two guarded repairs of the stored batch.
//
// A fetch does not hold the lock while its request is in flight. Its answer is committed only
// under the lock and only while three independent guards hold: the request context (same
// session and credential), the generation counter (no newer fetch started) and the batch
// identity (nobody rebuilt or set aside the batch meanwhile).

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "feed/FeedErrors.h"
#include "model/Identifiers.h"
#include "model/KVTBatchRequest.h"
#include "storage/KVTLocalCursorFile.h"
#include "storage/SessionStore.h"

#include <algorithm>
#include <chrono>

namespace tovrin {

namespace {

// The request for a batch of the stored scope that begins at the given item.
KVTBatchRequest replayRequest(const KVTBatchState& stored, const std::string& itemID)
{
    KVTBatchRequest request;
    request.schemaVersion = 1;
    request.requestID = makeLowercaseUUID();
    request.selectionRevision = stored.selectionRevision;
    request.scopePathItemIDs = stored.context.scopePathItemIDs;
    request.scopeRootItemID = stored.context.scopeRootItemID;
    request.nextItemID = itemID;
    return request;
}

} // namespace

QCoro::Task<void> WordFeedService::refreshKVTBatch(
    bool forceBootstrap, std::optional<std::string> replayItemID, CancelToken cancel)
{
    co_await isolateIneligibleKVTBatch(false, std::nullopt, cancel);
    // The context is taken for the guards of the clearing below; a credential the keychain
    // could not give at start-up is read again first.
    co_await reloadActiveCredentialIfNeeded();
    const auto context = activeRequestContext();

    std::exception_ptr failure;
    try {
        co_await fetchAndCommitKVTBatch(forceBootstrap, std::move(replayItemID), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    if (const auto apiError = apiErrorOf(failure); apiError && isKVTAccountRequired(*apiError)) {
        co_await clearKVTState("请先登录 Zentrovia，再从工作台选择学习范围。", context);
        co_return;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> WordFeedService::fetchAndCommitKVTBatch(
    bool forceBootstrap, std::optional<std::string> replayItemID, CancelToken cancel)
{
    // An unreadable credential is never a rejected one: read its slot again before the
    // context, the expected batch and the generation are taken.
    co_await reloadActiveCredentialIfNeeded();

    const auto context = activeRequestContext();
    if (!context) {
        throw ZentroviaAPIError::credentialRejected();
    }
    const std::optional<KVTBatchState> expected = state_ ? state_->kvtBatchState : std::nullopt;
    const std::uint64_t generation = batchRequestGeneration_;
    batchRequestGeneration_ = generation + 1;

    const KVTBatchRequest request = replayItemID && expected && expected->isUsable()
        ? replayRequest(*expected, *replayItemID)
        : KVTBatchRequest::next(expected, forceBootstrap);

    std::optional<KVTBatchResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await apiClient_.nextKVTBatch(request, context->credential, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (response) {
        co_await commitKVTBatchAnswer(std::move(*response), *context, generation, expected, cancel);
        co_return;
    }

    const auto apiError = apiErrorOf(failure);
    if (apiError && request.selectionRevision && isKVTSelectionChanged(*apiError)) {
        // The scope changed on the service: one bootstrap request, guarded like the first.
        if (cancel.isCancelled() || !isActive(*context) || batchRequestGeneration_ != generation + 1
            || !matchesBatchIdentity(expected)) {
            co_return;
        }
        failure = nullptr;
        try {
            response
                = co_await apiClient_.nextKVTBatch(KVTBatchRequest::next(nullptr, true), context->credential, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (response) {
            co_await commitKVTBatchAnswer(std::move(*response), *context, generation, expected, cancel);
            co_return;
        }
    }

    // The error of an overtaken or cancelled fetch is dropped; the batch identity plays no part.
    if (cancel.isCancelled()) {
        co_return;
    }
    if (isActive(*context) && batchRequestGeneration_ == generation + 1) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> WordFeedService::commitKVTBatchAnswer(KVTBatchResponse response, ActiveRequestContext request,
    std::uint64_t generation, std::optional<KVTBatchState> expected, CancelToken cancel)
{
    const auto lock = co_await acquireStateTransition();
    if (cancel.isCancelled() || !isActive(request) || batchRequestGeneration_ != generation + 1 || !state_
        || !matchesBatchIdentity(expected)) {
        co_return;
    }
    persistKVTBatchResponse(lock, *state_, response);
    learningRetryNeeded_ = false;
    learningRetryAt_.reset();
}

bool WordFeedService::matchesBatchIdentity(const std::optional<KVTBatchState>& expected) const
{
    const KVTBatchState* current = state_ && state_->kvtBatchState ? &*state_->kvtBatchState : nullptr;
    if (!current || !expected) {
        return !current && !expected;
    }
    return current->selectionRevision == expected->selectionRevision
        && current->batchRequestID == expected->batchRequestID && current->context == expected->context
        && current->requiresBootstrap == expected->requiresBootstrap;
}

void WordFeedService::persistKVTBatchResponse(
    const Guard& lock, ZentroviaSessionState from, const KVTBatchResponse& response)
{
    Q_ASSERT(lock.holds(stateTransition_));
    const Date now = std::chrono::system_clock::now();
    const std::optional<KVTBatchState>& old = from.kvtBatchState;

    KVTBatchState batch;
    batch.selectionRevision = response.selectionRevision;
    batch.context = response.context();
    batch.batchItems = response.batchItems;
    batch.batchRequestID = response.requestID;
    batch.currentIndex.reset();
    batch.displayCount = 0;
    batch.cursorSequence = std::max<std::int64_t>(0, old ? old->cursorSequence : 0);
    batch.progressSequence = std::max<std::int64_t>(0, old ? old->progressSequence : 0);
    batch.pendingProgress.reset();
    batch.lastSyncedAt = now;
    batch.requiresBootstrap = false;
    if (!batch.isUsable()) {
        throw ZentroviaAPIError::invalidResponse();
    }

    ZentroviaSessionState next = from.replacingKVTBatchState(std::move(batch));
    next.lastSyncedAt = now;
    next.lastError.clear();
    // The file first: a failed write leaves the state as it was.
    persist(next);
    setState(std::move(next));
}

bool WordFeedService::commitKVTBatchProgressInMemory(const Guard& lock, ZentroviaSessionState from,
    const KVTBatchState& batch, std::int64_t currentIndex, std::int64_t displayCount)
{
    Q_ASSERT(lock.holds(stateTransition_));
    auto moved = batch.moving(currentIndex, displayCount);
    if (!moved) {
        return false;
    }
    const auto cursor = moved->localCursor(from.sessionID, from.deviceID, serviceOrigin_);
    from.kvtBatchState = std::move(moved);
    // A move yields only a usable batch.
    setState(std::move(from), true);
    if (cursor) {
        sessionStore_.cursorFile()->enqueue(*cursor);
    }
    return true;
}

QCoro::Task<bool> WordFeedService::clearKVTState(
    std::string message, std::optional<ActiveRequestContext> expectedRequest)
{
    const auto lock = co_await acquireStateTransition();
    if (!state_) {
        co_return false;
    }
    if (expectedRequest
        && (!isActive(*expectedRequest) || identityTransitionSessionID_ == state_->sessionID
            || state_->pendingCredentialSlot)) {
        co_return false;
    }
    const std::string oldSessionID = state_->sessionID;
    ZentroviaSessionState cleared;
    cleared.sessionID = makeLowercaseUUID();
    cleared.deviceID = state_->deviceID;
    cleared.credentialSlot = state_->credentialSlot;
    cleared.pendingCredentialSlot = state_->pendingCredentialSlot;
    cleared.positionInBatch = 1;
    cleared.displayCount = 0;
    cleared.lastError = std::move(message);

    setState(cleared);
    learningRetryNeeded_ = false;
    learningRetryAt_.reset();
    localExperienceAvailable_ = options_.allowsLocalExperience;

    sessionStore_.save(cleared);
    sessionStore_.writeActivePointer(cleared.sessionID);
    if (oldSessionID != cleared.sessionID) {
        sessionStore_.discard(oldSessionID);
    }
    co_return true;
}

QCoro::Task<bool> WordFeedService::isolateIneligibleKVTBatch(
    bool forceBootstrap, std::optional<ActiveRequestContext> expectedRequest, CancelToken cancel)
{
    const auto lock = co_await acquireStateTransition();
    if (cancel.isCancelled() || !state_ || (expectedRequest && !isActive(*expectedRequest))) {
        co_return false;
    }
    ZentroviaSessionState isolated = state_->isolatingIneligibleKVTBatch(std::nullopt, forceBootstrap);
    if (isolated == *state_) {
        co_return false;
    }
    // Memory first: a failed write still keeps the old batch off the screen.
    setState(isolated);
    persist(isolated);
    co_return true;
}

} // namespace tovrin
