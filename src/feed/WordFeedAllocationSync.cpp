// The two ways into the allocation mode: the "sync" launch refreshes the allocation from the
// service and shows its word; the "snapshot" launch reports the allocation word on screen.

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "feed/AllocationRules.h"
#include "feed/FeedErrors.h"

#include <chrono>

namespace tovrin {

// Resolves any pending credential, refreshes from the service according to the outcome, then shows
// the restored or first allocation word. A rejected credential goes to recovery; any other failure
// is recorded with a prefix, and the current allocation still plays.
QCoro::Task<PlaybackSnapshot> WordFeedService::refreshPlayback(bool randomOrder)
{
    if (!state_) {
        // Not started yet: the ordinary start-up, which does not enter the allocation mode.
        co_return co_await initialize(randomOrder);
    }

    std::exception_ptr failure;
    try {
        const PendingCredentialResolution resolution = co_await resolvePendingCredentialIfNeeded({});
        switch (resolution) {
        // Another step owns the identity change, so this call neither syncs nor advances and only
        // shows the current word.
        case PendingCredentialResolution::busy:
            co_return allocationSnapshot(currentDisplay());
        case PendingCredentialResolution::promoted:
            break;
        // The pending credential was dropped and no usable credential remains, so a new anonymous
        // session replaces the old identity before anything is shown.
        case PendingCredentialResolution::discardedWithoutCredential:
            co_await createFreshAnonymousSession(true, true, {});
            break;
        // A working credential is still held or nothing was pending: the ordinary
        // register-and-bootstrap refresh.
        case PendingCredentialResolution::discardedKeepingCredential:
        case PendingCredentialResolution::nothingPending:
            co_await refreshBootstrap();
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return co_await restoreOrDisplayFirstLegacy(randomOrder);
    }
    if (isCredentialRejected(failure)) {
        co_return co_await recoverRejectedCredential(randomOrder, {});
    }
    // The prefix tells whether a playable allocation is still stored after the failure.
    const std::string prefix
        = state_ && isPlayableAllocation(*state_) ? "同步失败，继续播放当前批次：" : "同步失败，当前没有可用批次：";
    co_await recordError(prefix + localizedDescription(failure), std::nullopt);
    co_return co_await restoreOrDisplayFirstLegacy(randomOrder);
}

// Registers the device, then bootstraps, each with the active context's credential. An error is
// rethrown only while that context is still active; otherwise the call ends silently. A usable
// allocation in the answer is committed. Otherwise a stored playable one stays and an
// invalid-response error is thrown, and when none is stored a first allocation is fetched.
QCoro::Task<void> WordFeedService::refreshBootstrap()
{
    co_await reloadActiveCredentialIfNeeded();
    const auto context = activeRequestContext();
    if (!context) {
        throw ZentroviaAPIError::credentialRejected();
    }

    std::exception_ptr failure;
    try {
        co_await apiClient_.registerDevice(context->deviceID, context->credential);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isActive(*context)) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    // Registration succeeded, but the identity may have changed while it ran, and the bootstrap
    // must not go out under a stale identity.
    if (!isActive(*context)) {
        co_return;
    }

    std::optional<ZentroviaDesktopResponse> response;
    try {
        response = co_await apiClient_.bootstrap(context->deviceID, context->credential);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isActive(*context)) {
            std::rethrow_exception(failure);
        }
        co_return;
    }

    {
        // Identity and state are checked again under the lock, since either may have changed
        // during the two requests.
        const auto lock = co_await acquireStateTransition();
        if (!isActive(*context) || !state_) {
            co_return;
        }
        if (response->allocation && response->allocation->isUsable()) {
            commitAllocation(lock, *response->allocation, response->currentLibrary);
            co_return;
        }
        if (isPlayableAllocation(*state_)) {
            // The stored allocation stays and plays on; the caller reports the answer.
            throw ZentroviaAPIError::invalidResponse();
        }
    }
    // Nothing playable anywhere: a first allocation, committed under the lock of its own.
    co_await fetchAndCommitAllocation(std::nullopt);
}

// Reports the word on screen to the service and returns the current snapshot in every case. On
// success the error is cleared and the sync time stamped, but only while the request's identity is
// still active.
QCoro::Task<PlaybackSnapshot> WordFeedService::reportCurrentSnapshot()
{
    std::exception_ptr failure;
    try {
        co_await reloadActiveCredentialIfNeeded();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await recordError("播放位置同步失败：" + localizedDescription(failure), std::nullopt);
        co_return allocationSnapshot(currentDisplay());
    }

    const auto context = activeRequestContext();
    const ZentroviaAllocationItem* shown = state_ && isPlayableAllocation(*state_)
        ? itemAtPosition(*state_->allocation, state_->positionInBatch)
        : nullptr;
    // Nothing is sent without an active context or a word at the stored position.
    if (!context || !shown) {
        co_await recordError("当前没有可同步的播放位置。", std::nullopt);
        co_return allocationSnapshot(currentDisplay());
    }
    // Copied before the request: the state may be replaced while it is in flight.
    ZentroviaAllocation allocation = *state_->allocation;
    ZentroviaAllocationItem item = *shown;

    try {
        co_await apiClient_.reportSnapshot(std::move(allocation), std::move(item), context->credential);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (isActive(*context)) {
            co_await recordError("", std::chrono::system_clock::now());
        }
        co_return allocationSnapshot(currentDisplay());
    }
    // A rejection of a credential that is no longer active is ignored, so it does not start
    // recovery of the newer identity.
    if (isCredentialRejected(failure)) {
        if (isActive(*context)) {
            co_return co_await recoverRejectedCredential(false, {});
        }
        co_return allocationSnapshot(currentDisplay());
    }
    co_await recordError("播放位置同步失败：" + localizedDescription(failure), std::nullopt);
    co_return allocationSnapshot(currentDisplay());
}

} // namespace tovrin
