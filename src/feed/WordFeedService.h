#pragma once

#include "capture/KVTTextCapture.h"
#include "client/ZentroviaWorkbenchDestination.h"
#include "feed/KVTRequestIDDeduplicator.h"
#include "model/DateTime.h"
#include "model/JSONValue.h"
#include "model/KVTBatchResponse.h"
#include "model/KVTBatchState.h"
#include "model/PlaybackSnapshot.h"
#include "model/RecentPlaybackHistory.h"
#include "model/WordDisplay.h"
#include "model/ZentroviaItem.h"
#include "model/ZentroviaSessionState.h"
#include "support/AsyncMutex.h"
#include "support/CancelToken.h"
#include "update/ClientUpdateResponse.h"

#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace tovrin {

class KeychainCredentialStore;
class SessionStore;
class ZentroviaAPIClient;

namespace test {
class WordFeedProbe;
class WordFeedAccountProbe;
} // namespace test

// What the word feed is built with besides its three collaborators.
struct WordFeedOptions {
    // Whether the built-in sample may be offered at all.
    bool allowsLocalExperience = false;
    // The service's production and older web origins (scheme, host, optional port), where
    // the service pages live.
    QUrl productionWebOrigin;
    QUrl legacyWebOrigin;
    // Multiplies the position report's 5-second watchdog. Tests shrink time with it; the
    // program leaves it at 1.
    double watchdogTimeScale = 1.0;
};

// The learning session of this computer with the service, in one object on the main thread:
// the device identity and its two-phase credentials, anonymous sessions, the word batches and
// the position in them, the position reports, the recent words and the retry marks. Every
// operation is a coroutine (or synchronous) and answers with a `PlaybackSnapshot`, a
// `JSONValue` or an address; others may run while one waits for the keychain or the network.
// The feed is the only road to the service, the session files and the keychain for learning.
//
// The learning operations (start-up, advances, scope refresh, retry, recovery) never throw: a
// failure ends in a snapshot whose `lastError` holds a fixed Chinese prefix ending in "："
// followed by the error's own description. Only the page-facing operations throw.
//
// Operations that take a trailing `CancelToken` end early when it is cancelled: their batch
// requests are aborted and their results dropped. Identity requests (anonymous session, device
// registration) are never aborted by it: an identity change runs to its end once begun.
//
// The feed must outlive every operation it started: the runtime keeps it for the life of the
// process.
//
// For maintainers: the coroutines take their parameters by value, keep no reference into the
// state across a `co_await` (`setState` replaces it), and never `co_await` in the condition of
// an `if` or `switch` or on an aggregate temporary: g++ 12 miscompiles both (a resumed frame is
// corrupted, a temporary destroyed twice). Await into a named variable first.
class WordFeedService : public QObject {
    Q_OBJECT
public:
    // The identity a request was sent under; its answer counts only while `isActive` holds.
    struct ActiveRequestContext {
        std::string sessionID;
        std::string deviceID;
        std::string credential;
    };

    // A staged candidate credential: the session it belongs to, its device, the keychain slot
    // holding it and the credential itself (64 lower-case hexadecimal characters).
    struct PendingCredentialContext {
        std::string sessionID;
        std::string deviceID;
        std::string pendingSlot;
        std::string candidate;
    };

    // How settling a left-over pending credential ended.
    enum class PendingCredentialResolution {
        // Discarded; no active credential remains.
        discardedWithoutCredential = 0,
        // Discarded; the session keeps its active slot and credential.
        discardedKeepingCredential = 1,
        // No state, or no pending slot.
        nothingPending = 2,
        // Another identity change runs, the state moved, or the promotion did not take effect.
        busy = 3,
        // The candidate became the active credential; identity synchronised, learning refreshed.
        promoted = 4,
    };

    // The collaborators are used by reference and must outlive the feed. `serviceOrigin` is the
    // key under which learning positions are kept for the service
    // (`BuildConfiguration::serviceOriginKey` of the client's API base). Touches nothing yet.
    WordFeedService(ZentroviaAPIClient& apiClient, SessionStore& sessionStore, KeychainCredentialStore& credentialStore,
        std::string serviceOrigin, WordFeedOptions options = {}, QObject* parent = nullptr);
    ~WordFeedService() override;

    // --- Start-up (WordFeedStartup.cpp) ---

    // Loads or creates the session, merges the stored cursor, offers the sample when allowed
    // and nothing is stored, settles the credential, makes the device known to the service and
    // shows the current word or fetches a batch. May be called again; each call starts from the
    // files. Never throws.
    QCoro::Task<PlaybackSnapshot> initialize(bool randomOrder, CancelToken cancel = {});

    // --- Moving through a batch (WordFeedNavigation.cpp) ---

    // The automatic advance: the next item (or a random one) of the batch; fetches the next
    // batch when this one is used up or unusable. An ordinary advance sends nothing and writes
    // only the cursor file. Never throws.
    QCoro::Task<PlaybackSnapshot> nextWord(bool randomOrder, CancelToken cancel = {});
    // One item forward, in order; at the last item it fetches the next batch. Moves nothing
    // when the batch changed while it waited for the lock. Never throws.
    QCoro::Task<PlaybackSnapshot> nextWordManually(CancelToken cancel = {});
    // One item back (the first steps back to the last); never fetches. Never throws.
    QCoro::Task<PlaybackSnapshot> previousWord();

    // --- Recent words and replay (WordFeedNavigation.cpp) ---

    // The current word, moving and sending nothing (it may note the word as recently shown).
    PlaybackSnapshot currentKVTSnapshot();
    // {"schema_version": 2, "items": [...]}: the recently shown words, newest first.
    JSONValue recentPlaybackPayload() const;
    // Asks the service for a batch of the current scope that begins at a recently shown word.
    // Throws ZentroviaAPIError::invalidResponse when refused (no such recent word, no usable
    // batch, a login required, an identity change running) and the service's errors unchanged.
    QCoro::Task<PlaybackSnapshot> replayRecentWord(std::string itemID, CancelToken cancel = {});

    // --- Learning scope refresh and retry (WordFeedScope.cpp) ---

    // Drops or refetches the batch after a scope change (`replacingWebSelection` sets the old
    // batch aside first) or a synchronise-now, and shows the first word of the result.
    // `forceBootstrap` sends none of the stored scope. Never throws.
    QCoro::Task<PlaybackSnapshot> refreshKVTSelection(
        bool forceBootstrap, bool randomOrder, bool replacingWebSelection, CancelToken cancel = {});
    // Retries learning after a transient failure, only while no word is shown and no login is
    // required; otherwise answers the current snapshot. Never throws.
    QCoro::Task<PlaybackSnapshot> retryLearningIfNeeded(bool randomOrder, CancelToken cancel = {});

    // --- Position report on demand (WordFeedPositionReport.cpp) ---

    // Reports the shown item once for a position request id: duplicates and requests while a
    // report runs are ignored, the report gives up after 5 seconds. Works before start-up from
    // the stored session without creating anything. Answers a snapshot only when the session
    // was changed (a rejected credential, an account required) or could not be saved; else
    // none. Never throws.
    QCoro::Task<std::optional<PlaybackSnapshot>> reportCurrentPositionOnDemand(std::string requestID);

    // --- Login and logout (WordFeedLogin.cpp) ---

    // Exchanges a login's one-time code for a new credential made here, under the current
    // credential (an anonymous one is made first when there is none), and commits it in two
    // phases. After the service rejected the current credential it recovers and tries once more
    // with the same code when `mayRecoverExpiredCredential`. Never throws.
    QCoro::Task<PlaybackSnapshot> authenticate(
        std::string code, bool randomOrder, bool mayRecoverExpiredCredential = true);
    // Requires a login from now on, clears the identity on this computer (memory, then files),
    // and only then asks the service, once, to revoke the old credential. Never throws.
    QCoro::Task<PlaybackSnapshot> logoutCurrentAccount();

    // --- Word allocation mode (WordFeedAllocation.cpp, WordFeedAllocationSync.cpp) ---

    // A "sync" launch: settles the identity, refreshes the allocation (registration, bootstrap,
    // a first allocation when none came) and shows its word. Never throws.
    QCoro::Task<PlaybackSnapshot> refreshPlayback(bool randomOrder);
    // A "snapshot" launch: tells the service which allocation item is shown; changes no
    // position. Never throws.
    QCoro::Task<PlaybackSnapshot> reportCurrentSnapshot();

    // --- Service page facade (WordFeedPages.cpp) ---

    // The address of a service page, with the device id and a one-time ticket where the page
    // lives on the service's own origin. Never fails: answers the address built so far.
    QCoro::Task<QUrl> createWebURL(std::string target, std::optional<ZentroviaWorkbenchDestination> destination);
    // The page's settings console read and floating settings save, under the current identity.
    QCoro::Task<JSONValue> getSettingsConsole(std::map<std::string, std::string> query);
    QCoro::Task<JSONValue> saveFloatingSettings(JSONValue settings);
    // The home page's data with the current batch written into it.
    QCoro::Task<JSONValue> getHomeData();
    // Submits a captured text to the collection inbox: {"item_id": …}.
    QCoro::Task<JSONValue> collectText(KVTTextCapture capture);
    // The key that tells the update service whose update check this is; none without identity.
    std::optional<std::string> clientUpdateIdentity() const;
    // The update check under the current identity.
    QCoro::Task<ClientUpdateResponse> checkClientUpdate();

    // The session state in memory (none before start-up). For inspection; never a credential.
    const std::optional<ZentroviaSessionState>& sessionState() const noexcept { return state_; }

private:
    friend class test::WordFeedProbe;
    friend class test::WordFeedAccountProbe;
    using Guard = support::AsyncMutex::Guard;

    // What start-up ends with, once its failure-prone steps are over.
    enum class StartupFinish { emptySnapshot, currentSnapshot, restoreOrDisplayFirst };

    // --- State and snapshots (WordFeedState.cpp) ---

    // The state-transition lock: first come, first served; released by the guard.
    support::AsyncMutex::Acquire acquireStateTransition() noexcept { return stateTransition_.lock(); }
    // The only writer of `state_`: clears the recent words unless identity, slots, scope
    // revision and a usable batch stay; cancels a report in flight when session, slots or batch
    // request change; points the cursor writer at the new session and batch. Writes no file.
    // `batchUsable` tells a caller's knowledge of the new batch's usability, which is otherwise
    // judged here (once per state: a batch's check reads every item).
    void setState(std::optional<ZentroviaSessionState> newState, std::optional<bool> batchUsable = std::nullopt);
    // The state's batch when it is usable, else null.
    const KVTBatchState* usableBatch() const noexcept { return batchUsable_ ? &*state_->kvtBatchState : nullptr; }
    // Session, device and credential of the moment; none without a state or credential.
    std::optional<ActiveRequestContext> activeRequestContext() const;
    // Same session and same credential as when the request started.
    bool isActive(const ActiveRequestContext& context) const;
    // The loaded state with its batch's stored pending report dropped and the stored cursor
    // merged in where it belongs to this session, batch and service. Reads the cursor file.
    ZentroviaSessionState restoringLocalCursor(ZentroviaSessionState loaded);
    // Stores a status message in the state (and the sync time when given) and writes the
    // session file; a failed write is dropped. Nothing without a state.
    QCoro::Task<void> recordError(std::string message, std::optional<Date> serverSyncedAt);
    // The snapshot of the state with this card; notes the word as recently shown when it is a
    // word of a settled, signed-in identity.
    PlaybackSnapshot snapshot(std::optional<WordDisplay> display);
    // The answer before start-up: "会话尚未初始化。".
    PlaybackSnapshot notInitializedSnapshot() const;
    // Writes the state's session file. Throws FileError.
    void persist(const ZentroviaSessionState& state);
    // Where the state names an active slot but no credential is in memory (the keychain could
    // not be read at start-up), reads that slot again. A value is adopted when session and slot
    // are unchanged; a missing item leaves the credential absent; a keychain error is thrown.
    QCoro::Task<void> reloadActiveCredentialIfNeeded();

    // --- Credential slots (WordFeedCredentials.cpp) ---

    // Makes a candidate and its slot, writes the pending slot to the session file, then the
    // candidate to the keychain. Requires `identityTransitionSessionID_` == the session.
    QCoro::Task<PendingCredentialContext> beginPendingCredential(std::string expectedSessionID);
    // Makes the pending credential the active one under a new session id; false when the state
    // moved. A failed write removes the new file and is thrown.
    QCoro::Task<bool> promotePendingCredential(PendingCredentialContext pending);
    // Drops the pending slot from the session file, then its keychain item; false when the
    // state moved.
    QCoro::Task<bool> discardPendingCredential(std::string expectedSessionID, std::string expectedSlot);
    // Settles a pending credential left by an interrupted change: discarded when its item is
    // missing or the service rejects it, promoted when the service accepts it.
    QCoro::Task<PendingCredentialResolution> resolvePendingCredentialIfNeeded(CancelToken cancel);
    // A new device id and a fresh session; the old slots are retired and their items deleted.
    // On failure the feed has no state and the error is thrown.
    QCoro::Task<bool> rotateDeviceIdentity(std::string expectedSessionID);
    // Deletes the keychain items of the slots the session store retired; never fails.
    QCoro::Task<void> removeRetiredCredentials();

    // --- Anonymous identity and recovery (WordFeedIdentity.cpp) ---

    // Makes an anonymous session for a state without an active credential, with one retry
    // under a new device identity after a conflict when `mayRotateDeviceIdentity`.
    QCoro::Task<void> createFreshAnonymousSession(
        bool refreshLearning, bool mayRotateDeviceIdentity, CancelToken cancel);
    // Registers the device with a just committed credential, stores the state and, when asked,
    // refreshes learning. Answers whether the context is still active.
    QCoro::Task<bool> syncCommittedIdentity(ActiveRequestContext request, bool refreshLearning, CancelToken cancel);
    // Replaces the session by a fresh one without credential (memory, then files), then deletes
    // the old file and item. False when an identity change runs or the state moved.
    QCoro::Task<bool> clearActiveIdentity(
        std::string reason, std::string expectedSessionID, std::optional<std::string> expectedCredential);
    // After the service rejected the active credential: settles a pending one, else drops the
    // identity and starts a new anonymous session. Never throws.
    QCoro::Task<PlaybackSnapshot> recoverRejectedCredential(bool randomOrder, CancelToken cancel);

    // --- Batch fetch and commit (WordFeedBatch.cpp) ---

    // Sets an ineligible batch aside, then fetches and commits; an answer that an account is
    // required clears the learning content instead of failing.
    QCoro::Task<void> refreshKVTBatch(bool forceBootstrap, std::optional<std::string> replayItemID, CancelToken cancel);
    // One guarded fetch with at most one bootstrap retry after a scope change. An answer or
    // error of a fetch that was overtaken (cancelled, identity changed, newer fetch, batch
    // moved) is dropped silently.
    QCoro::Task<void> fetchAndCommitKVTBatch(
        bool forceBootstrap, std::optional<std::string> replayItemID, CancelToken cancel);
    // The answer of one batch request, when it may still be committed: under the lock, checks
    // cancellation, context, generation, state and batch identity, then stores it.
    QCoro::Task<void> commitKVTBatchAnswer(KVTBatchResponse response, ActiveRequestContext request,
        std::uint64_t generation, std::optional<KVTBatchState> expected, CancelToken cancel);
    // Whether the stored batch has the identity of `expected` (revision, batch request id,
    // context and bootstrap mark).
    bool matchesBatchIdentity(const std::optional<KVTBatchState>& expected) const;
    // Stores an accepted batch: the session file first, then the state. Throws
    // invalidResponse for an unusable result and FileError.
    void persistKVTBatchResponse(const Guard& lock, ZentroviaSessionState from, const KVTBatchResponse& response);
    // A move inside the batch, in memory only; the cursor goes to the cursor writer. False when
    // the batch refuses the move.
    bool commitKVTBatchProgressInMemory(const Guard& lock, ZentroviaSessionState from, const KVTBatchState& batch,
        std::int64_t currentIndex, std::int64_t displayCount);
    // Clears all learning content under a new session id with the message; false when the
    // context is no longer active or an identity change interferes.
    QCoro::Task<bool> clearKVTState(std::string message, std::optional<ActiveRequestContext> expectedRequest);
    // Empties a batch that may no longer be shown (or any batch when forced) and marks it for a
    // bootstrap; true when the state changed.
    QCoro::Task<bool> isolateIneligibleKVTBatch(
        bool forceBootstrap, std::optional<ActiveRequestContext> expectedRequest, CancelToken cancel);

    // --- Moving through a batch (WordFeedNavigation.cpp) ---

    // The card of the current batch item, or none.
    std::optional<WordDisplay> currentKVTDisplay() const;
    // Shows the current item, or starts the batch when nothing of it was shown yet.
    QCoro::Task<PlaybackSnapshot> restoreOrDisplayFirstKVT(bool randomOrder, CancelToken cancel);
    // Moves the usable batch of the state to the item (under the lock held by the caller) and
    // answers the snapshot of that item; none when the batch refuses the move.
    std::optional<PlaybackSnapshot> moveWithinBatch(const Guard& lock, std::int64_t index, std::int64_t displayCount);
    // Handles a failed fetch of an advance: a rejected credential recovers; otherwise the
    // message is recorded (and, for a bootstrap fetch, the retry marks set).
    QCoro::Task<PlaybackSnapshot> handleAdvanceFailure(
        std::exception_ptr error, std::string messagePrefix, bool marksRetry, bool randomOrder, CancelToken cancel);

    // --- Retry marks (WordFeedScope.cpp) ---

    // Sets the retry marks from a failure: whether it is transient, and the service's retry
    // time of a server error.
    void recordLearningFailure(const std::exception_ptr& error);

    // --- Start-up (WordFeedStartup.cpp) ---

    // The start-up steps up to the point where only showing is left; throws their failures.
    QCoro::Task<StartupFinish> runStartup(CancelToken cancel);

    // --- Position report (WordFeedPositionReport.cpp) ---

    // The report's answer after its request failed.
    QCoro::Task<std::optional<PlaybackSnapshot>> handleReportFailure(
        std::exception_ptr error, std::string operationID, ActiveRequestContext request);

    // --- Login (WordFeedLogin.cpp) ---

    // A failed login step of the change marked with `sessionID`: the marker is cleared; a
    // rejected credential recovers (and tries the code once more when allowed), any other
    // failure is recorded while the session is still the one the login started from.
    QCoro::Task<PlaybackSnapshot> handleLoginFailure(std::exception_ptr error, std::string code, bool randomOrder,
        bool mayRecoverExpiredCredential, std::string sessionID);
    // Ends the identity change marked with `sessionID`, unless another one took its place.
    void clearIdentityTransition(const std::string& sessionID) noexcept;

    // --- Word allocation mode (WordFeedAllocation.cpp) ---

    // Fetches the allocation after `allocationID` (a first one without) and commits it while
    // the identity, and the stored allocation it was asked for, are unchanged. Throws the
    // request's failure, invalidResponse for an answer without a usable allocation, FileError.
    QCoro::Task<void> fetchAndCommitAllocation(std::optional<std::string> allocationID);
    // Commits an allocation the service handed out: position and count carried over where its
    // topology is unchanged, the answer's library or else the stored one.
    void commitAllocation(
        const Guard& lock, const ZentroviaAllocation& allocation, const std::optional<ZentroviaItem>& responseLibrary);
    // Writes the allocation-mode state derived from `from` to its session file (not the
    // pointer), then makes it current. Throws invalidResponse for an allocation that is not
    // playable with that library, and FileError; the state is then unchanged.
    void persistPlaybackCandidate(const Guard& lock, const ZentroviaSessionState& from, ZentroviaAllocation allocation,
        std::optional<ZentroviaItem> currentLibrary, std::int64_t position, std::int64_t displayCount,
        std::string lastError, std::optional<Date> serverSyncedAt);
    // Shows the allocation item at the stored position (or a random one) and counts it shown.
    QCoro::Task<PlaybackSnapshot> nextLegacyWord(bool randomOrder);
    // The current allocation word, or the first one while none of the allocation was shown.
    QCoro::Task<PlaybackSnapshot> restoreOrDisplayFirstLegacy(bool randomOrder);
    // The card of the allocation item at the stored position; none without a playable state.
    std::optional<WordDisplay> currentDisplay() const;
    // The snapshot of an allocation word: its item's id, and nothing of the KVT batch (no path
    // titles, no library item id, not hidden by an unusable batch, no recent word recorded).
    PlaybackSnapshot allocationSnapshot(std::optional<WordDisplay> display);

    // --- Allocation sync (WordFeedAllocationSync.cpp) ---

    // Registers the device, bootstraps and commits the allocation of the answer; without one
    // fetches a first allocation, unless a playable one is stored (then invalidResponse).
    // Failures after the identity changed are dropped.
    QCoro::Task<void> refreshBootstrap();

    // --- Service page facade (WordFeedPages.cpp) ---

    // Before start-up: adopts the stored session (created when there is none) with its
    // credential, as start-up would read it, unless a state was installed meanwhile. False when
    // nothing was adopted, or when the adopted batch could not be set aside.
    QCoro::Task<bool> adoptStoredSessionForPages();
    // Awaits a page request started with the active credential: its answer while the identity
    // is unchanged; a rejected credential recovers once (while unchanged) and is reported as
    // rejected.
    QCoro::Task<JSONValue> finishForwardedRequest(QCoro::Task<JSONValue> request, ActiveRequestContext context);

    ZentroviaAPIClient& apiClient_;
    SessionStore& sessionStore_;
    KeychainCredentialStore& credentialStore_;
    const std::string serviceOrigin_;
    const WordFeedOptions options_;
    bool localExperienceAvailable_ = false;
    std::optional<ZentroviaSessionState> state_;
    // Whether `state_` has a usable batch; kept by `setState`.
    bool batchUsable_ = false;
    std::optional<std::string> credential_;
    std::optional<std::string> identityTransitionSessionID_;
    support::AsyncMutex stateTransition_{this};
    KVTRequestIDDeduplicator positionSyncRequestIDs_{64};
    // The report in flight: cancelling it aborts its request.
    std::optional<CancelToken> positionSyncOperation_;
    std::optional<std::string> positionSyncOperationID_;
    bool requiresUserLogin_ = false;
    bool learningRetryNeeded_ = false;
    std::optional<Date> learningRetryAt_;
    std::uint64_t batchRequestGeneration_ = 0;
    RecentPlaybackHistory recentPlayback_;
    std::mt19937_64 random_;
};

} // namespace tovrin
