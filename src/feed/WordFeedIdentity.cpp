// The anonymous identity of this computer: making an anonymous session, synchronising a newly
// committed credential, clearing the active identity, and recovering from a rejected credential.

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "feed/CredentialRules.h"
#include "feed/FeedErrors.h"
#include "model/Identifiers.h"
#include "storage/KeychainCredentialStore.h"
#include "storage/SessionStore.h"
#include "support/ScopeExit.h"

namespace tovrin {

QCoro::Task<void> WordFeedService::createFreshAnonymousSession(
    bool refreshLearning, bool mayRotateDeviceIdentity, CancelToken cancel)
{
    // Only a session without an active credential gets an anonymous one.
    if (!state_ || state_->credentialSlot || (credential_ && !credential_->empty())) {
        throw ZentroviaAPIError::invalidResponse();
    }
    // The session id is captured before any await so that each later check can tell whether the
    // state was replaced while this call was suspended.
    const std::string sessionID = state_->sessionID;
    {
        // The conditions are checked again under the lock because the state may have changed while
        // waiting for it; a pending slot or an existing transition mark makes the call return
        // quietly without creating anything.
        const auto lock = co_await acquireStateTransition();
        if (!state_ || state_->sessionID != sessionID || state_->pendingCredentialSlot
            || identityTransitionSessionID_) {
            co_return;
        }
        // While this mark names the session, clearActiveIdentity returns false for it, so the
        // identity cannot be cleared under the staged candidate.
        identityTransitionSessionID_ = sessionID;
    }
    // The mark is cleared on every exit, including throws and the early returns below, but only
    // while it still names this session, so a mark set for another session stays.
    const support::ScopeExit clearMarker([this, sessionID] {
        if (identityTransitionSessionID_ == sessionID) {
            identityTransitionSessionID_.reset();
        }
    });

    const PendingCredentialContext pending = co_await beginPendingCredential(sessionID);

    std::optional<ZentroviaCredentialResponse> response;
    std::exception_ptr failure;
    // The exception is kept rather than handled in the catch block, because co_await is not
    // allowed inside a handler and the cleanup below must await.
    try {
        response = co_await apiClient_.createAnonymousSession(pending.deviceID, pending.candidate);
    } catch (...) {
        failure = std::current_exception();
    }

    if (response) {
        // The response is applied only if the same session still holds the same pending slot.
        if (!state_ || state_->sessionID != sessionID || state_->pendingCredentialSlot != pending.pendingSlot) {
            // The state moved on; the pending credential waits for a later resolution.
            co_return;
        }
        confirmCredentialResponse(*response, pending.candidate);
        // Synchronisation runs only when promotion succeeded and an active request context exists;
        // otherwise the call ends without registering the device.
        const bool promoted = co_await promotePendingCredential(pending);
        if (promoted) {
            if (const auto context = activeRequestContext()) {
                co_await syncCommittedIdentity(*context, refreshLearning, cancel);
            }
        }
        co_return;
    }

    // Rotation needs the caller's permission, a conflict failure, and an unchanged session and
    // pending slot.
    if (mayRotateDeviceIdentity && isAnonymousActiveSessionConflict(failure) && state_ && state_->sessionID == sessionID
        && state_->pendingCredentialSlot == pending.pendingSlot) {
        // The service holds an anonymous session for this device already: start over once under
        // a new device identity (which retires both slots of this session).
        const bool rotated = co_await rotateDeviceIdentity(sessionID);
        if (!rotated) {
            co_return;
        }
        // The retry passes false for rotation, so one call rotates the device identity at most
        // once.
        co_await createFreshAnonymousSession(refreshLearning, false, cancel);
        co_return;
    }
    // When shouldDiscardPendingCredential accepts the failure, the candidate is dropped; otherwise
    // it stays pending for a later resolution.
    if (shouldDiscardPendingCredential(failure)) {
        try {
            co_await discardPendingCredential(pending.sessionID, pending.pendingSlot);
        } catch (...) {
            // The service's answer is the failure to report.
        }
    }
    // If the session was replaced meanwhile, the failure is swallowed and the call returns
    // normally.
    if (state_ && state_->sessionID == sessionID) {
        std::rethrow_exception(failure);
    }
}

// Registers the device under the request's credential, then clears lastError and persists it, and
// optionally refreshes the batch; it returns whether the request is still the active one.
QCoro::Task<bool> WordFeedService::syncCommittedIdentity(
    ActiveRequestContext request, bool refreshLearning, CancelToken cancel)
{
    // A request that no longer matches the session or credential returns false without contacting
    // the service.
    if (!state_ || state_->sessionID != request.sessionID || !credential_ || *credential_ != request.credential) {
        co_return false;
    }
    std::exception_ptr failure;
    try {
        co_await apiClient_.registerDevice(request.deviceID, request.credential);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure is rethrown only while the request is still active; for a stale request it
        // becomes false.
        if (isActive(request)) {
            std::rethrow_exception(failure);
        }
        co_return false;
    }
    if (!isActive(request)) {
        co_return false;
    }
    {
        const auto lock = co_await acquireStateTransition();
        if (!isActive(request) || !state_) {
            co_return false;
        }
        // A copy is changed and persisted before it replaces the in-memory state.
        ZentroviaSessionState next = *state_;
        next.lastError.clear();
        persist(next);
        setState(std::move(next));
    }
    if (refreshLearning) {
        co_await refreshKVTBatch(true, std::nullopt, cancel);
    }
    // Checked again because the batch refresh awaited and the identity may have changed meanwhile.
    co_return isActive(request);
}

QCoro::Task<bool> WordFeedService::clearActiveIdentity(
    std::string reason, std::string expectedSessionID, std::optional<std::string> expectedCredential)
{
    // A quick check before the lock; it is repeated under the lock with the other conditions.
    if (identityTransitionSessionID_ == expectedSessionID) {
        co_return false;
    }
    std::optional<std::string> replacedSlot;
    {
        const auto lock = co_await acquireStateTransition();
        if (identityTransitionSessionID_ == expectedSessionID || !state_ || state_->sessionID != expectedSessionID
            || (expectedCredential && (!credential_ || *credential_ != *expectedCredential))
            || state_->pendingCredentialSlot) {
            co_return false;
        }
        // The old credential slot is remembered so that its keychain item can be removed after the
        // lock is released.
        replacedSlot = state_->credentialSlot;

        // The fresh session keeps only the device id: it gets a new lowercase UUID, position 1,
        // display count 0 and the reason as lastError, with every other field default.
        ZentroviaSessionState fresh;
        fresh.sessionID = makeLowercaseUUID();
        fresh.deviceID = state_->deviceID;
        fresh.positionInBatch = 1;
        fresh.displayCount = 0;
        fresh.lastError = std::move(reason);

        // Memory first, then the files: a stop in between brings the old session back.
        setState(fresh);
        credential_.reset();
        // Login is required only when the caller named the credential being cleared.
        if (expectedCredential) {
            requiresUserLogin_ = true;
        }
        learningRetryNeeded_ = false;
        learningRetryAt_.reset();
        sessionStore_.save(fresh);
        sessionStore_.writeActivePointer(fresh.sessionID);
    }
    // The old session's files are discarded only after the active pointer names the fresh session.
    sessionStore_.discard(expectedSessionID);
    if (replacedSlot) {
        try {
            co_await credentialStore_.remove(*replacedSlot);
        } catch (...) {
            // An item left behind is unreferenced; nothing depends on its deletion.
        }
    }
    co_return true;
}

// Marks login as required, settles any pending credential, then clears the identity, creates an
// anonymous session and shows the next word; any failure from these steps ends in a recorded error
// and an empty snapshot.
QCoro::Task<PlaybackSnapshot> WordFeedService::recoverRejectedCredential(bool randomOrder, CancelToken cancel)
{
    requiresUserLogin_ = true;
    if (!state_) {
        co_return snapshot(std::nullopt);
    }

    std::exception_ptr failure;
    auto resolution = PendingCredentialResolution::nothingPending;
    try {
        resolution = co_await resolvePendingCredentialIfNeeded(cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Another transition is in progress, so the current word is kept.
        if (resolution == PendingCredentialResolution::busy) {
            co_return snapshot(currentKVTDisplay());
        }
        // A staged credential was accepted meanwhile, so it is kept and the display is restored.
        if (resolution == PendingCredentialResolution::promoted) {
            co_return co_await restoreOrDisplayFirstKVT(randomOrder, cancel);
        }
        if (!state_) {
            co_return snapshot(std::nullopt);
        }
        bool cleared = false;
        try {
            // No credential is passed, so clearActiveIdentity does not set requiresUserLogin_
            // itself; it was already set on entry.
            cleared = co_await clearActiveIdentity("登录已失效，正在恢复匿名使用。", state_->sessionID, std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
        // Not cleared means another transition or a pending slot blocked it; the current word
        // stays.
        if (!failure && !cleared) {
            co_return snapshot(currentKVTDisplay());
        }
        if (!failure) {
            try {
                // Learning is refreshed and device rotation is allowed.
                co_await createFreshAnonymousSession(true, true, cancel);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!failure) {
            co_return co_await nextWord(randomOrder, cancel);
        }
    }
    co_await recordError("登录已失效，匿名会话恢复失败：" + localizedDescription(failure), std::nullopt);
    co_return snapshot(std::nullopt);
}

} // namespace tovrin
