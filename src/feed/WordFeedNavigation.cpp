// Moving through a batch (advance, manual steps, show or start) and the recent words.
//
// Every index change happens under the state-transition lock, which the moves hold only across
// synchronous work: reading the batch, choosing the index, committing and building the
// snapshot. An ordinary move sends nothing and writes only the cursor file, in the background.

#include "feed/WordFeedService.h"

#include "feed/FeedErrors.h"
#include "model/ItemDisplayMapper.h"

#include <algorithm>

namespace tovrin {

namespace {

// The count is signed so that it compares directly with the int64 index and display count.
std::int64_t itemCount(const KVTBatchState& batch)
{
    return static_cast<std::int64_t>(batch.batchItems.size());
}

} // namespace

// Returns nothing when the index is absent or outside [0, count); for example, index 5 in a batch
// of 5 items gives nothing.
std::optional<WordDisplay> WordFeedService::currentKVTDisplay() const
{
    const KVTBatchState* batch = usableBatch();
    if (!batch || !batch->currentIndex || *batch->currentIndex < 0 || *batch->currentIndex >= itemCount(*batch)) {
        return std::nullopt;
    }
    return ItemDisplayMapper::display(batch->batchItems[static_cast<std::size_t>(*batch->currentIndex)]);
}

// Shows the current word when the batch has an index and has been shown at least once; otherwise
// it advances through nextWord to pick the first word.
QCoro::Task<PlaybackSnapshot> WordFeedService::restoreOrDisplayFirstKVT(bool randomOrder, CancelToken cancel)
{
    const KVTBatchState* batch = usableBatch();
    if (!batch || batch->batchItems.empty()) {
        co_return snapshot(std::nullopt);
    }
    if (!batch->currentIndex || batch->displayCount < 1) {
        co_return co_await nextWord(randomOrder, cancel);
    }
    co_return snapshot(currentKVTDisplay());
}

// Fetches a bootstrap batch when none is usable and the next batch when the current one is used
// up, then under the lock picks an index and commits display count plus one.
QCoro::Task<PlaybackSnapshot> WordFeedService::nextWord(bool randomOrder, CancelToken cancel)
{
    if (cancel.isCancelled()) {
        co_return snapshot(currentKVTDisplay());
    }
    if (!state_) {
        co_return notInitializedSnapshot();
    }

    if (!usableBatch()) {
        // No usable batch: a bootstrap fetch.
        std::exception_ptr failure;
        try {
            co_await refreshKVTBatch(true, std::nullopt, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_return co_await handleAdvanceFailure(failure, "暂时无法取得澄屿学习内容：", true, randomOrder, cancel);
        }
        const KVTBatchState* fetched = usableBatch();
        if (!fetched || fetched->batchItems.empty()) {
            co_return snapshot(std::nullopt);
        }
    }
    const KVTBatchState* batchBefore = usableBatch();
    if (batchBefore->batchItems.empty()) {
        co_return snapshot(std::nullopt);
    }
    // For example, with 10 items and a display count of 10, the next batch is fetched.
    if (batchBefore->displayCount >= itemCount(*batchBefore)) {
        // Used up: the next batch. On failure the used-up batch and its word stay.
        std::exception_ptr failure;
        try {
            co_await refreshKVTBatch(false, std::nullopt, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_return co_await handleAdvanceFailure(
                failure, "下一批澄屿内容获取失败，继续保留当前内容：", false, randomOrder, cancel);
        }
    }

    // The batch and the cancellation are checked again under the lock because the awaits above may
    // have changed them.
    auto lock = co_await acquireStateTransition();
    if (cancel.isCancelled()) {
        lock.unlock();
        co_return snapshot(currentKVTDisplay());
    }
    const KVTBatchState* batch = usableBatch();
    if (!batch || batch->batchItems.empty() || batch->displayCount >= itemCount(*batch)) {
        lock.unlock();
        co_return snapshot(currentKVTDisplay());
    }
    const std::int64_t count = itemCount(*batch);
    std::int64_t index = 0;
    // Random order draws uniformly from 0 to count-1 and can repeat the current word; sequential
    // order wraps, so with 4 items index 3 moves to 0, and a first show starts at 0.
    if (randomOrder) {
        index = std::uniform_int_distribution<std::int64_t>(0, count - 1)(random_);
    } else if (batch->displayCount >= 1 && batch->currentIndex) {
        index = (*batch->currentIndex + 1) % count;
    }
    // When the commit is refused, the current display is returned unchanged.
    if (auto moved = moveWithinBatch(lock, index, batch->displayCount + 1)) {
        lock.unlock();
        co_return std::move(*moved);
    }
    lock.unlock();
    co_return snapshot(currentKVTDisplay());
}

// The caller must hold the lock and guarantee that state_, its batch and an in-range index exist,
// since they are dereferenced without checks; the snapshot is built from the newly committed
// index.
std::optional<PlaybackSnapshot> WordFeedService::moveWithinBatch(
    const Guard& lock, std::int64_t index, std::int64_t displayCount)
{
    if (!commitKVTBatchProgressInMemory(lock, *state_, *state_->kvtBatchState, index, displayCount)) {
        return std::nullopt;
    }
    const auto& items = state_->kvtBatchState->batchItems;
    return snapshot(ItemDisplayMapper::display(items[static_cast<std::size_t>(index)]));
}

QCoro::Task<PlaybackSnapshot> WordFeedService::handleAdvanceFailure(
    std::exception_ptr error, std::string messagePrefix, bool marksRetry, bool randomOrder, CancelToken cancel)
{
    // A rejected credential goes to recovery, a cancelled call records nothing, and only bootstrap
    // failures mark learning for a retry.
    if (isCredentialRejected(error)) {
        co_return co_await recoverRejectedCredential(randomOrder, cancel);
    }
    if (cancel.isCancelled()) {
        co_return snapshot(currentKVTDisplay());
    }
    if (marksRetry) {
        recordLearningFailure(error);
    }
    co_await recordError(messagePrefix + localizedDescription(error), std::nullopt);
    co_return snapshot(currentKVTDisplay());
}

QCoro::Task<PlaybackSnapshot> WordFeedService::previousWord()
{
    auto lock = co_await acquireStateTransition();
    const KVTBatchState* batch = usableBatch();
    if (!batch || batch->batchItems.empty() || !batch->currentIndex) {
        lock.unlock();
        co_return snapshot(currentKVTDisplay());
    }
    // Stepping back wraps from the first item to the last: with 5 items, index 0 becomes 4 with a
    // count of 5, and index 3 becomes 2 with a count of 3.
    const std::int64_t index = *batch->currentIndex == 0 ? itemCount(*batch) - 1 : *batch->currentIndex - 1;
    // Stepping back lowers the show count to the position.
    if (auto moved = moveWithinBatch(lock, index, index + 1)) {
        lock.unlock();
        co_return std::move(*moved);
    }
    lock.unlock();
    co_return snapshot(currentKVTDisplay());
}

// Without a current index it falls back to a sequential nextWord.
QCoro::Task<PlaybackSnapshot> WordFeedService::nextWordManually(CancelToken cancel)
{
    const KVTBatchState* read = usableBatch();
    if (!read || read->batchItems.empty() || !read->currentIndex) {
        co_return co_await nextWord(false, cancel);
    }
    // A copy of the batch is taken before the lock is awaited so that any change made meanwhile
    // can be detected by comparison.
    const KVTBatchState before = *read;

    if (*before.currentIndex + 1 == itemCount(before)) {
        // At the last item, whatever the show count: the next batch starts at its first item.
        std::exception_ptr failure;
        try {
            co_await refreshKVTBatch(false, std::nullopt, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // restoreOrDisplayFirstKVT shows the fetched batch, advancing to its first word when
            // it has not yet been shown.
            co_return co_await restoreOrDisplayFirstKVT(false, cancel);
        }
        if (isCredentialRejected(failure)) {
            co_return co_await recoverRejectedCredential(false, cancel);
        }
        co_await recordError(
            "下一批澄屿内容获取失败，继续保留当前内容：" + localizedDescription(failure), std::nullopt);
        co_return snapshot(currentKVTDisplay());
    }

    auto lock = co_await acquireStateTransition();
    if (!state_ || !state_->kvtBatchState || !(*state_->kvtBatchState == before)) {
        // The batch changed while this step waited: nothing moves.
        lock.unlock();
        co_return snapshot(currentKVTDisplay());
    }
    const std::int64_t index = *before.currentIndex + 1;
    // The show count is capped at the item count: with 5 items, index 1 and a count of 5, the step
    // goes to index 2 and the count stays 5.
    const std::int64_t shows = std::min(itemCount(before), before.displayCount + 1);
    if (auto moved = moveWithinBatch(lock, index, shows)) {
        lock.unlock();
        co_return std::move(*moved);
    }
    lock.unlock();
    co_return snapshot(currentKVTDisplay());
}

PlaybackSnapshot WordFeedService::currentKVTSnapshot()
{
    return snapshot(currentKVTDisplay());
}

JSONValue WordFeedService::recentPlaybackPayload() const
{
    return recentPlayback_.payload();
}

// Allowed only when logged in with no transition or pending slot, with a usable batch and the item
// listed in the recent words; otherwise it throws invalidResponse before fetching.
QCoro::Task<PlaybackSnapshot> WordFeedService::replayRecentWord(std::string itemID, CancelToken cancel)
{
    const bool listed = std::any_of(recentPlayback_.items.begin(), recentPlayback_.items.end(),
        [&itemID](const RecentPlaybackHistory::Entry& entry) { return entry.itemID == itemID; });
    if (requiresUserLogin_ || identityTransitionSessionID_ || !state_ || state_->pendingCredentialSlot || !usableBatch()
        || !listed) {
        throw ZentroviaAPIError::invalidResponse();
    }

    std::exception_ptr failure;
    try {
        co_await refreshKVTBatch(false, itemID, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCredentialRejected(failure)) {
            co_return co_await recoverRejectedCredential(false, cancel);
        }
        // Failures other than a rejected credential propagate to the caller.
        std::rethrow_exception(failure);
    }

    PlaybackSnapshot shown = co_await restoreOrDisplayFirstKVT(false, cancel);
    if (!shown.currentItemID || *shown.currentItemID != itemID) {
        // The service began elsewhere: the word cannot be chosen again.
        std::erase_if(recentPlayback_.items,
            [&itemID](const RecentPlaybackHistory::Entry& entry) { return entry.itemID == itemID; });
    }
    co_return shown;
}

} // namespace tovrin
