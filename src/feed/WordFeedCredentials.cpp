// Credentials in two phases: staged as pending (slot in the session file, then the item in the
// keychain), offered to the service by another operation, then promoted or discarded.
//
// Keychain and service calls run outside the state-transition lock; every step that changes
// the state takes the lock and checks again that the session, its slots and the identity change
// it belongs to are still the ones it started from.

#include "feed/WordFeedService.h"

#include "client/ZentroviaAPIClient.h"
#include "feed/CredentialRules.h"
#include "feed/FeedErrors.h"
#include "model/Identifiers.h"
#include "storage/DesktopCredential.h"
#include "storage/KeychainCredentialStore.h"
#include "storage/SessionStore.h"
#include "support/ScopeExit.h"

namespace tovrin {

QCoro::Task<WordFeedService::PendingCredentialContext> WordFeedService::beginPendingCredential(
    std::string expectedSessionID)
{
    const std::string candidate = makeDesktopCredential();
    const std::string slot = makeLowercaseUUID();

    std::string deviceID;
    {
        const auto lock = co_await acquireStateTransition();
        if (identityTransitionSessionID_ != expectedSessionID || !state_ || state_->sessionID != expectedSessionID
            || state_->pendingCredentialSlot || state_->credentialSlot == slot) {
            throw ZentroviaAPIError::invalidResponse();
        }
        ZentroviaSessionState next = *state_;
        next.pendingCredentialSlot = slot;
        // The session file names the pending slot before any keychain item exists.
        persist(next);
        deviceID = next.deviceID;
        setState(std::move(next));
    }

    std::exception_ptr saveFailure;
    try {
        co_await credentialStore_.save(candidate, slot);
    } catch (...) {
        saveFailure = std::current_exception();
    }
    if (saveFailure) {
        try {
            co_await discardPendingCredential(expectedSessionID, slot);
        } catch (...) {
            // The keychain's failure is the one to report.
        }
        std::rethrow_exception(saveFailure);
    }
    co_return PendingCredentialContext{expectedSessionID, deviceID, slot, candidate};
}

QCoro::Task<bool> WordFeedService::promotePendingCredential(PendingCredentialContext pending)
{
    if (!isCredentialCandidate(pending.candidate)) {
        throw ZentroviaAPIError::invalidResponse();
    }
    std::optional<std::string> replacedSlot;
    {
        auto lock = co_await acquireStateTransition();
        if (identityTransitionSessionID_ != pending.sessionID || !state_ || state_->sessionID != pending.sessionID
            || state_->pendingCredentialSlot != pending.pendingSlot || state_->credentialSlot == pending.pendingSlot) {
            co_return false;
        }
        const ZentroviaSessionState& old = *state_;
        // The older word allocation survives only for a usable allocation of the current library.
        const bool allocationSurvives = old.allocation && old.allocation->isUsable() && old.currentLibrary
            && old.currentLibrary->itemType == "library" && old.currentLibrary->itemID == old.allocation->libraryItemID;

        ZentroviaSessionState next;
        next.sessionID = makeLowercaseUUID();
        next.deviceID = old.deviceID;
        next.credentialSlot = pending.pendingSlot;
        next.pendingCredentialSlot.reset();
        if (allocationSurvives) {
            next.currentLibrary = old.currentLibrary;
            next.allocation = old.allocation;
            next.positionInBatch = old.positionInBatch;
            next.displayCount = old.displayCount;
        } else {
            next.positionInBatch = 1;
            next.displayCount = 0;
        }
        next.lastSyncedAt = old.lastSyncedAt;
        next.lastError.clear();
        replacedSlot = old.credentialSlot;

        try {
            sessionStore_.save(next);
            sessionStore_.writeActivePointer(next.sessionID);
        } catch (...) {
            lock.unlock();
            sessionStore_.discard(next.sessionID);
            throw;
        }
        setState(std::move(next));
        credential_ = pending.candidate;
    }
    sessionStore_.discard(pending.sessionID);
    if (replacedSlot && *replacedSlot != pending.pendingSlot) {
        try {
            co_await credentialStore_.remove(*replacedSlot);
        } catch (...) {
            // An item left behind is unreferenced; nothing depends on its deletion.
        }
    }
    co_return true;
}

QCoro::Task<bool> WordFeedService::discardPendingCredential(std::string expectedSessionID, std::string expectedSlot)
{
    {
        const auto lock = co_await acquireStateTransition();
        if (!state_ || state_->sessionID != expectedSessionID || state_->pendingCredentialSlot != expectedSlot) {
            co_return false;
        }
        ZentroviaSessionState next = *state_;
        next.pendingCredentialSlot.reset();
        persist(next);
        setState(std::move(next));
    }
    try {
        co_await credentialStore_.remove(expectedSlot);
    } catch (...) {
        // An item left behind is unreferenced; nothing depends on its deletion.
    }
    co_return true;
}

QCoro::Task<WordFeedService::PendingCredentialResolution> WordFeedService::resolvePendingCredentialIfNeeded(
    CancelToken cancel)
{
    if (!state_ || !state_->pendingCredentialSlot) {
        co_return PendingCredentialResolution::nothingPending;
    }
    const std::string sessionID = state_->sessionID;
    const std::string deviceID = state_->deviceID;
    const std::string slot = *state_->pendingCredentialSlot;

    bool keepsCredential = false;
    {
        const auto lock = co_await acquireStateTransition();
        if (!state_ || state_->sessionID != sessionID || state_->pendingCredentialSlot != slot
            || identityTransitionSessionID_) {
            co_return PendingCredentialResolution::busy;
        }
        identityTransitionSessionID_ = sessionID;
        keepsCredential = state_->credentialSlot && credential_ && !credential_->empty();
    }
    const support::ScopeExit clearMarker([this, sessionID] {
        if (identityTransitionSessionID_ == sessionID) {
            identityTransitionSessionID_.reset();
        }
    });
    const auto discarded = keepsCredential ? PendingCredentialResolution::discardedKeepingCredential
                                           : PendingCredentialResolution::discardedWithoutCredential;

    const std::optional<std::string> candidate = co_await credentialStore_.load(slot);
    if (!candidate || !isCredentialCandidate(*candidate)) {
        co_await discardPendingCredential(sessionID, slot);
        co_return discarded;
    }

    // Registering the device with the candidate is the test whether the service took it.
    std::exception_ptr failure;
    try {
        co_await apiClient_.registerDevice(deviceID, *candidate);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCredentialRejected(failure)) {
            co_await discardPendingCredential(sessionID, slot);
            co_return discarded;
        }
        std::rethrow_exception(failure);
    }

    // Named first: g++ 12 destroys an aggregate temporary in a co_await operand twice.
    PendingCredentialContext pending{sessionID, deviceID, slot, *candidate};
    const bool promoted = co_await promotePendingCredential(std::move(pending));
    if (!promoted) {
        co_return PendingCredentialResolution::busy;
    }
    const auto context = activeRequestContext();
    if (!context) {
        co_return PendingCredentialResolution::busy;
    }
    co_await syncCommittedIdentity(*context, true, cancel);
    co_return PendingCredentialResolution::promoted;
}

QCoro::Task<bool> WordFeedService::rotateDeviceIdentity(std::string expectedSessionID)
{
    {
        auto lock = co_await acquireStateTransition();
        if (!state_ || state_->sessionID != expectedSessionID
            || (identityTransitionSessionID_ && *identityTransitionSessionID_ != expectedSessionID)) {
            co_return false;
        }
        std::optional<ZentroviaSessionState> rotated;
        try {
            rotated = sessionStore_.rotateDeviceIdentity();
        } catch (...) {
            // Without a state the feed is as before start-up.
            setState(std::nullopt);
            credential_.reset();
            identityTransitionSessionID_.reset();
            throw;
        }
        setState(std::move(rotated));
        credential_.reset();
        identityTransitionSessionID_.reset();
    }
    co_await removeRetiredCredentials();
    co_return true;
}

QCoro::Task<void> WordFeedService::removeRetiredCredentials()
{
    for (const std::string& slot : sessionStore_.takeRetiredCredentialSlots()) {
        try {
            co_await credentialStore_.remove(slot);
        } catch (...) {
            // A failed deletion leaves an unreferenced item; the slot is not retried.
        }
    }
}

} // namespace tovrin
