/*
 * Gives tests direct access to a WordFeedService's private fields and steps. It holds a reference
 * to one feed and forwards each call to it unchanged. Getters return references into the live
 * feed, so a value read earlier changes as the feed runs. Setters write the fields directly, so
 * nothing the feed normally does around such a change runs with them. holdLock lets a test take
 * the feed's state-transition lock and keep it while other work waits.
 */
#pragma once

#include "feed/WordFeedService.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace tovrin::test {

// The feed's inner steps and fields, for tests that drive or read them directly.
class WordFeedProbe {
public:
    using Context = WordFeedService::ActiveRequestContext;
    using Pending = WordFeedService::PendingCredentialContext;
    using Resolution = WordFeedService::PendingCredentialResolution;

    // Keeps only a reference, so the probe must not outlive the feed it wraps.
    explicit WordFeedProbe(WordFeedService& feed)
        : feed_(feed)
    { }

    // --- Fields ---
    const std::optional<std::string>& credential() const { return feed_.credential_; }
    // Changes only the in-memory credential; nothing here writes to stored credentials.
    void setCredential(std::optional<std::string> credential) { feed_.credential_ = std::move(credential); }
    const std::optional<std::string>& identityTransitionSessionID() const { return feed_.identityTransitionSessionID_; }
    // Tests set this to the current session id to act as if an identity change were running, and
    // reset it to nullopt afterwards.
    void setIdentityTransitionSessionID(std::optional<std::string> id)
    {
        feed_.identityTransitionSessionID_ = std::move(id);
    }
    bool requiresUserLogin() const { return feed_.requiresUserLogin_; }
    void setRequiresUserLogin(bool value) { feed_.requiresUserLogin_ = value; }
    bool learningRetryNeeded() const { return feed_.learningRetryNeeded_; }
    const std::optional<Date>& learningRetryAt() const { return feed_.learningRetryAt_; }
    // Sets both retry fields together; tests use it to prime one state and then check that the
    // feed overwrote both fields.
    void setLearningRetry(bool needed, std::optional<Date> at)
    {
        feed_.learningRetryNeeded_ = needed;
        feed_.learningRetryAt_ = at;
    }
    bool localExperienceAvailable() const { return feed_.localExperienceAvailable_; }
    void setLocalExperienceAvailable(bool value) { feed_.localExperienceAvailable_ = value; }
    const RecentPlaybackHistory& recentPlayback() const { return feed_.recentPlayback_; }
    // Mutable overload, so tests can edit the history in place.
    RecentPlaybackHistory& recentPlayback() { return feed_.recentPlayback_; }
    const std::optional<CancelToken>& positionSyncOperation() const { return feed_.positionSyncOperation_; }
    const std::optional<std::string>& positionSyncOperationID() const { return feed_.positionSyncOperationID_; }
    // Sets the token and its id as one pair; the position report tests treat an empty id as
    // meaning no report is in flight.
    void setPositionSyncOperation(std::optional<CancelToken> token, std::optional<std::string> id)
    {
        feed_.positionSyncOperation_ = std::move(token);
        feed_.positionSyncOperationID_ = std::move(id);
    }
    // Read-only, for checking whether a batch request started a new generation.
    std::uint64_t batchRequestGeneration() const { return feed_.batchRequestGeneration_; }
    const std::string& serviceOrigin() const { return feed_.serviceOrigin_; }

    // --- State and snapshots ---
    void setState(std::optional<ZentroviaSessionState> state) { feed_.setState(std::move(state)); }
    PlaybackSnapshot snapshot(std::optional<WordDisplay> display) { return feed_.snapshot(std::move(display)); }
    // Returns the state merged with the local cursor; the argument is taken by value and not
    // stored.
    ZentroviaSessionState restoringLocalCursor(ZentroviaSessionState state)
    {
        return feed_.restoringLocalCursor(std::move(state));
    }
    QCoro::Task<void> recordError(std::string message, std::optional<Date> date)
    {
        return feed_.recordError(std::move(message), date);
    }
    // The context of the request now active, if any, to hand back to steps that take a Context.
    std::optional<Context> activeRequestContext() const { return feed_.activeRequestContext(); }
    bool isActive(const Context& context) const { return feed_.isActive(context); }
    std::optional<WordDisplay> currentKVTDisplay() const { return feed_.currentKVTDisplay(); }

    // --- Credentials and identity ---
    QCoro::Task<Pending> beginPendingCredential(std::string sessionID)
    {
        return feed_.beginPendingCredential(std::move(sessionID));
    }
    QCoro::Task<bool> promotePendingCredential(Pending pending)
    {
        return feed_.promotePendingCredential(std::move(pending));
    }
    QCoro::Task<bool> discardPendingCredential(std::string sessionID, std::string slot)
    {
        return feed_.discardPendingCredential(std::move(sessionID), std::move(slot));
    }
    // A default CancelToken means the resolution is not cancelled from the test.
    QCoro::Task<Resolution> resolvePendingCredentialIfNeeded(CancelToken cancel = {})
    {
        return feed_.resolvePendingCredentialIfNeeded(std::move(cancel));
    }
    QCoro::Task<bool> rotateDeviceIdentity(std::string sessionID)
    {
        return feed_.rotateDeviceIdentity(std::move(sessionID));
    }
    QCoro::Task<void> removeRetiredCredentials() { return feed_.removeRetiredCredentials(); }
    QCoro::Task<void> createFreshAnonymousSession(bool refreshLearning, bool mayRotate, CancelToken cancel = {})
    {
        return feed_.createFreshAnonymousSession(refreshLearning, mayRotate, std::move(cancel));
    }
    QCoro::Task<bool> syncCommittedIdentity(Context context, bool refreshLearning, CancelToken cancel = {})
    {
        return feed_.syncCommittedIdentity(std::move(context), refreshLearning, std::move(cancel));
    }
    QCoro::Task<bool> clearActiveIdentity(
        std::string reason, std::string sessionID, std::optional<std::string> expectedCredential)
    {
        return feed_.clearActiveIdentity(std::move(reason), std::move(sessionID), std::move(expectedCredential));
    }
    QCoro::Task<PlaybackSnapshot> recoverRejectedCredential(bool randomOrder, CancelToken cancel = {})
    {
        return feed_.recoverRejectedCredential(randomOrder, std::move(cancel));
    }

    // --- Batches ---
    QCoro::Task<void> refreshKVTBatch(
        bool forceBootstrap, std::optional<std::string> replayItemID = std::nullopt, CancelToken cancel = {})
    {
        return feed_.refreshKVTBatch(forceBootstrap, std::move(replayItemID), std::move(cancel));
    }
    // Returns the feed's task; tests either await it or run it to read its error.
    QCoro::Task<void> fetchAndCommitKVTBatch(
        bool forceBootstrap, std::optional<std::string> replayItemID = std::nullopt, CancelToken cancel = {})
    {
        return feed_.fetchAndCommitKVTBatch(forceBootstrap, std::move(replayItemID), std::move(cancel));
    }
    QCoro::Task<bool> clearKVTState(std::string message, std::optional<Context> expected)
    {
        return feed_.clearKVTState(std::move(message), std::move(expected));
    }
    // Sets the current batch aside; tests use it to reach a state with no word shown.
    QCoro::Task<bool> isolateIneligibleKVTBatch(
        bool forceBootstrap, std::optional<Context> expected = std::nullopt, CancelToken cancel = {})
    {
        return feed_.isolateIneligibleKVTBatch(forceBootstrap, std::move(expected), std::move(cancel));
    }
    bool matchesBatchIdentity(const std::optional<KVTBatchState>& expected) const
    {
        return feed_.matchesBatchIdentity(expected);
    }
    void recordLearningFailure(const std::exception_ptr& error) { feed_.recordLearningFailure(error); }
    QCoro::Task<PlaybackSnapshot> restoreOrDisplayFirstKVT(bool randomOrder, CancelToken cancel = {})
    {
        return feed_.restoreOrDisplayFirstKVT(randomOrder, std::move(cancel));
    }

    // Holds the state-transition lock until the returned guard goes.
    QCoro::Task<support::AsyncMutex::Guard> holdLock() { return holdLock(feed_); }

private:
    // Static so the coroutine frame holds only the feed reference and not the probe. It awaits
    // acquireStateTransition and passes the guard out, so the lock stays held until the caller
    // drops the guard, and feed work that needs the lock waits until then.
    static QCoro::Task<support::AsyncMutex::Guard> holdLock(WordFeedService& feed)
    {
        co_return co_await feed.acquireStateTransition();
    }

    // Not owned; every forwarded call reaches this one feed.
    WordFeedService& feed_;
};

} // namespace tovrin::test
