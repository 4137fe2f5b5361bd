// Refreshing the learning scope, the retry marks and the learning retry.

#include "feed/WordFeedService.h"

#include "feed/FeedErrors.h"
#include "support/OperationCancelled.h"

namespace tovrin {

// Each call overwrites both marks: a retry is marked only for a transient failure, and a retry
// time is kept only from a server error, otherwise cleared.
void WordFeedService::recordLearningFailure(const std::exception_ptr& error)
{
    learningRetryNeeded_ = ZentroviaAPIError::isTransient(error);
    const auto apiError = apiErrorOf(error);
    learningRetryAt_ = apiError && apiError->isServer() ? apiError->retryAt() : std::nullopt;
}

QCoro::Task<PlaybackSnapshot> WordFeedService::refreshKVTSelection(
    bool forceBootstrap, bool randomOrder, bool replacingWebSelection, CancelToken cancel)
{
    if (!state_) {
        PlaybackSnapshot started = co_await initialize(randomOrder, cancel);
        // Start-up's snapshot stands unless a web-selection replacement must still set aside the
        // batch start-up just made usable, for an identity that needs no login and an uncancelled
        // call.
        if (!(replacingWebSelection && usableBatch() && !started.requiresUserLogin && !cancel.isCancelled())) {
            co_return started;
        }
    }

    std::exception_ptr failure;
    try {
        if (replacingWebSelection) {
            // The old scope's batch is set aside even when usable: none of its words may show
            // while the new scope loads.
            co_await isolateIneligibleKVTBatch(true, std::nullopt, cancel);
        }
        if (cancel.isCancelled()) {
            throw OperationCancelled();
        }
        co_await refreshKVTBatch(forceBootstrap, std::nullopt, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Outcomes in order: success shows the first word, a rejected credential recovers, a
    // cancellation answers the current card, anything else records marks and message.
    if (!failure) {
        co_return co_await restoreOrDisplayFirstKVT(randomOrder, cancel);
    }
    if (isCredentialRejected(failure)) {
        co_return co_await recoverRejectedCredential(randomOrder, cancel);
    }
    // A cancelled refresh records neither retry marks nor an error.
    if (cancel.isCancelled()) {
        co_return snapshot(currentKVTDisplay());
    }
    recordLearningFailure(failure);
    // The message tells whether the current batch still shows.
    const std::string prefix = usableBatch() ? "澄屿同步失败，继续使用当前批次：" : "澄屿同步失败，当前没有可用批次：";
    co_await recordError(prefix + localizedDescription(failure), std::nullopt);
    co_return snapshot(currentKVTDisplay());
}

QCoro::Task<PlaybackSnapshot> WordFeedService::retryLearningIfNeeded(bool randomOrder, CancelToken cancel)
{
    if (!learningRetryNeeded_ || requiresUserLogin_ || cancel.isCancelled() || currentKVTDisplay()) {
        co_return snapshot(currentKVTDisplay());
    }
    if (!activeRequestContext()) {
        co_return co_await initialize(randomOrder, cancel);
    }
    // `state_` exists here, since a context is never given without a state.
    if (state_->pendingCredentialSlot) {
        // An interrupted credential change: start-up settles it first.
        co_return co_await initialize(randomOrder, cancel);
    }
    // A retry bootstraps without the stored scope and sets no old batch aside.
    co_return co_await refreshKVTSelection(true, randomOrder, false, cancel);
}

} // namespace tovrin
