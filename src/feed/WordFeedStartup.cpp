// Start-up: from the files to the first word.

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "feed/FeedErrors.h"
#include "storage/KeychainCredentialStore.h"
#include "storage/SessionStore.h"

namespace tovrin {

// Runs start-up and turns its outcome into the first snapshot. A rejected credential goes to
// credential recovery. Any other failure is recorded as an error and still falls through to
// restoring or showing the first word, so whatever batch is on disk can be continued.
QCoro::Task<PlaybackSnapshot> WordFeedService::initialize(bool randomOrder, CancelToken cancel)
{
    // Retry markers from an earlier run are cleared so that a stale retry time never reaches the
    // snapshot.
    learningRetryNeeded_ = false;
    learningRetryAt_.reset();

    std::exception_ptr failure;
    // This default is only read when runStartup returns normally; if it throws, the failure branch
    // returns before the switch.
    auto finish = StartupFinish::emptySnapshot;
    try {
        // The exception is captured here and handled after the try block because co_await is not
        // allowed inside a catch handler, and both failure paths need to await.
        finish = co_await runStartup(cancel);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        if (isCredentialRejected(failure)) {
            co_return co_await recoverRejectedCredential(randomOrder, cancel);
        }
        recordLearningFailure(failure);
        // The prefix tells the user whether a usable batch is still there to continue with.
        const std::string prefix = usableBatch() ? "暂时无法连接 Zentrovia，已有批次仍可继续："
                                                 : "暂时无法连接 Zentrovia，当前没有可用批次：";
        co_await recordError(prefix + localizedDescription(failure), std::nullopt);
        co_return co_await restoreOrDisplayFirstKVT(randomOrder, cancel);
    }
    switch (finish) {
    case StartupFinish::emptySnapshot:
        co_return snapshot(std::nullopt);
    case StartupFinish::currentSnapshot:
        co_return snapshot(currentKVTDisplay());
    case StartupFinish::restoreOrDisplayFirst:
        break;
    }
    co_return co_await restoreOrDisplayFirstKVT(randomOrder, cancel);
}

// Loads the saved session and settles the credential and any pending credential, then tells
// initialize how to finish. It returns emptySnapshot for the local sample, currentSnapshot while a
// pending credential is busy, and restoreOrDisplayFirst otherwise. Credential problems are thrown
// to initialize.
QCoro::Task<WordFeedService::StartupFinish> WordFeedService::runStartup(CancelToken cancel)
{
    // Only the disk and the keychain until the pending credential is settled.
    const ZentroviaSessionState loaded = restoringLocalCursor(sessionStore_.loadOrCreate());
    // The state is set before credential_ is cleared, so an in-memory credential from an earlier
    // session is never paired with the state just loaded.
    setState(loaded);
    credential_.reset();

    // The local experience applies only when the loaded state has no credential slot, pending
    // slot, library, batch or allocation.
    if (options_.allowsLocalExperience && !loaded.credentialSlot && !loaded.pendingCredentialSlot
        && !loaded.currentLibrary && !loaded.kvtBatchState && !loaded.allocation) {
        // Nothing of an identity or of learning yet: the built-in sample, with no request.
        localExperienceAvailable_ = true;
        co_return StartupFinish::emptySnapshot;
    }
    localExperienceAvailable_ = false;
    co_await removeRetiredCredentials();

    if (loaded.credentialSlot) {
        // A keychain error (a locked keyring) is thrown: it is never taken for a missing item.
        const std::optional<std::string> value = co_await credentialStore_.load(*loaded.credentialSlot);
        // An empty stored value is treated the same as a missing one.
        if (value && !value->empty()) {
            credential_ = value;
        } else {
            // The slot is set but holds no usable value, so the device identity is rotated. If
            // rotation fails, start-up throws and initialize records the error.
            const bool rotated = co_await rotateDeviceIdentity(loaded.sessionID);
            if (!rotated) {
                throw ZentroviaAPIError::invalidResponse();
            }
        }
    }

    co_await isolateIneligibleKVTBatch(false, std::nullopt, cancel);

    const PendingCredentialResolution resolution = co_await resolvePendingCredentialIfNeeded(cancel);
    switch (resolution) {
    case PendingCredentialResolution::busy:
        co_return StartupFinish::currentSnapshot;
    case PendingCredentialResolution::promoted:
        co_return StartupFinish::restoreOrDisplayFirst;
    // The pending credential was dropped but the existing credential stays, so the device is not
    // registered again.
    case PendingCredentialResolution::discardedKeepingCredential:
        break;
    case PendingCredentialResolution::discardedWithoutCredential:
    case PendingCredentialResolution::nothingPending:
        // With a credential, the device is registered again. Without one, a fresh anonymous
        // session is created and start-up finishes at once.
        if (credential_ && !credential_->empty()) {
            if (const auto context = activeRequestContext()) {
                std::exception_ptr registration;
                try {
                    // Any failure other than a rejected credential is swallowed here.
                    co_await apiClient_.registerDevice(context->deviceID, context->credential);
                } catch (...) {
                    registration = std::current_exception();
                }
                // Only a rejected credential matters here; the batch can still be shown.
                if (isCredentialRejected(registration)) {
                    std::rethrow_exception(registration);
                }
            }
        } else {
            co_await createFreshAnonymousSession(true, true, cancel);
            co_return StartupFinish::restoreOrDisplayFirst;
        }
        break;
    }

    // A new batch is fetched only when no usable batch was loaded, so a usable batch on disk
    // avoids the request.
    if (!usableBatch()) {
        co_await refreshKVTBatch(true, std::nullopt, cancel);
    }
    co_return StartupFinish::restoreOrDisplayFirst;
}

} // namespace tovrin
