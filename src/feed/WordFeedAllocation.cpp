// The older word allocation mode: a numbered run of words from one library, shown by position.
// It lives in the same session state as the KVT batch and leaves the batch as it is; each call
// of the allocation sync is one excursion, and the next rotation works on the batch again.
//
// Requests run outside the state-transition lock; every read-modify-write of the state runs
// inside it and only while the identity the request was sent under is still the active one.

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "feed/AllocationRules.h"
#include "feed/FeedErrors.h"
#include "model/ItemDisplayMapper.h"
#include "storage/SessionStore.h"

#include <chrono>

namespace tovrin {

namespace {

constexpr const char* waitingTitle = "等待服务器内容";

} // namespace

QCoro::Task<void> WordFeedService::fetchAndCommitAllocation(std::optional<std::string> allocationID)
{
    // An unreadable credential is never a rejected one: its slot is read again first.
    co_await reloadActiveCredentialIfNeeded();
    const auto context = activeRequestContext();
    if (!context) {
        throw ZentroviaAPIError::credentialRejected();
    }

    std::optional<ZentroviaDesktopResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await apiClient_.nextWords(allocationID, context->credential);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isActive(*context)) {
            std::rethrow_exception(failure);
        }
        // The answer belongs to an identity that is gone.
        co_return;
    }

    const auto lock = co_await acquireStateTransition();
    if (!isActive(*context) || !state_) {
        co_return;
    }
    if (allocationID) {
        if (!state_->allocation || state_->allocation->allocationID != *allocationID) {
            // The allocation it follows was replaced meanwhile.
            co_return;
        }
    } else if (isPlayableAllocation(*state_)) {
        // A playable allocation appeared meanwhile.
        co_return;
    }
    if (!response->allocation || !response->allocation->isUsable()) {
        throw ZentroviaAPIError::invalidResponse();
    }
    commitAllocation(lock, *response->allocation, response->currentLibrary);
}

void WordFeedService::commitAllocation(
    const Guard& lock, const ZentroviaAllocation& allocation, const std::optional<ZentroviaItem>& responseLibrary)
{
    const AllocationPosition position = carriedOverPosition(*state_, allocation);
    persistPlaybackCandidate(lock, *state_, allocation, chosenLibrary(responseLibrary, *state_),
        position.positionInBatch, position.displayCount, "", std::chrono::system_clock::now());
}

void WordFeedService::persistPlaybackCandidate(const Guard& lock, const ZentroviaSessionState& from,
    ZentroviaAllocation allocation, std::optional<ZentroviaItem> currentLibrary, std::int64_t position,
    std::int64_t displayCount, std::string lastError, std::optional<Date> serverSyncedAt)
{
    Q_ASSERT(lock.holds(stateTransition_));
    if (!isPlayableAllocation(allocation, currentLibrary)) {
        throw ZentroviaAPIError::invalidResponse();
    }
    // Identity, slots and the KVT batch stay exactly as they were.
    ZentroviaSessionState next = from;
    next.currentLibrary = std::move(currentLibrary);
    next.allocation = std::move(allocation);
    next.positionInBatch = position;
    next.displayCount = displayCount;
    next.lastError = std::move(lastError);
    if (serverSyncedAt) {
        next.lastSyncedAt = serverSyncedAt;
    }
    // The file first (the active pointer is not written): a failed write changes nothing.
    persist(next);
    setState(std::move(next));
}

QCoro::Task<PlaybackSnapshot> WordFeedService::nextLegacyWord(bool randomOrder)
{
    auto lock = co_await acquireStateTransition();
    if (!state_ || !isPlayableAllocation(*state_) || state_->displayCount >= state_->allocation->itemCount
        || state_->allocation->items.empty()) {
        lock.unlock();
        co_return allocationSnapshot(std::nullopt);
    }
    const std::vector<ZentroviaAllocationItem> sorted = itemsInPlaybackOrder(*state_->allocation);
    std::size_t index = 0;
    if (randomOrder) {
        index = std::uniform_int_distribution<std::size_t>(0, sorted.size() - 1)(random_);
    } else {
        index = sequentialChoice(sorted, state_->positionInBatch);
    }
    const ZentroviaAllocationItem& chosen = sorted[index];

    bool saved = true;
    try {
        persistPlaybackCandidate(lock, *state_, *state_->allocation, state_->currentLibrary, chosen.positionInBatch,
            state_->displayCount + 1, state_->lastError, std::nullopt);
    } catch (...) {
        saved = false;
    }
    lock.unlock();
    if (saved) {
        co_return allocationSnapshot(ItemDisplayMapper::display(chosen));
    }
    co_await recordError("播放位置保存失败，仍保留上一位置。", std::nullopt);
    co_return allocationSnapshot(currentDisplay());
}

QCoro::Task<PlaybackSnapshot> WordFeedService::restoreOrDisplayFirstLegacy(bool randomOrder)
{
    if (!state_ || !isPlayableAllocation(*state_)) {
        co_return allocationSnapshot(std::nullopt);
    }
    if (state_->displayCount != 0) {
        co_return allocationSnapshot(currentDisplay());
    }
    co_return co_await nextLegacyWord(randomOrder);
}

std::optional<WordDisplay> WordFeedService::currentDisplay() const
{
    if (!state_ || !isPlayableAllocation(*state_)) {
        return std::nullopt;
    }
    const ZentroviaAllocationItem* item = itemAtPosition(*state_->allocation, state_->positionInBatch);
    if (!item) {
        return std::nullopt;
    }
    return ItemDisplayMapper::display(*item);
}

PlaybackSnapshot WordFeedService::allocationSnapshot(std::optional<WordDisplay> display)
{
    if (!state_) {
        return snapshot(std::move(display));
    }
    const ZentroviaSessionState& state = *state_;
    PlaybackSnapshot result;
    result.requiresUserLogin = requiresUserLogin_;
    result.learningRetryAt = learningRetryAt_;
    if (display && state.allocation) {
        if (const ZentroviaAllocationItem* item = itemAtPosition(*state.allocation, state.positionInBatch)) {
            result.currentItemID = item->itemID;
        }
    }
    result.hasCredential = credential_ && !credential_->empty();
    result.libraryTitle = state.currentLibrary ? state.currentLibrary->title : waitingTitle;
    result.lastError = state.lastError;
    result.canRetryLearning = learningRetryNeeded_ && !display && !requiresUserLogin_;
    result.localExperienceAvailable
        = localExperienceAvailable_ && !state.pendingCredentialSlot && !identityTransitionSessionID_;
    // An allocation word is never a recent word: the recent words replay KVT batch items.
    result.display = std::move(display);
    return result;
}

} // namespace tovrin
