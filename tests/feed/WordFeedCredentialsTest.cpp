/*
 * Tests how the word feed stages, settles and drops credentials kept in a fake keychain, and how
 * identity changes replace sessions and rotate devices. Each test starts either from a full
 * initialize under an anonymous credential or from a bare stored session, then drives probe
 * methods such as beginPendingCredential, resolvePendingCredentialIfNeeded,
 * createFreshAnonymousSession and clearActiveIdentity. The table tests rebuild the root directory
 * and harness for every case, so no keychain item or session file carries over between cases.
 * Checks compare the in-memory session, the stored session, keychain items and the fake service's
 * request log.
 */
#include "FeedTestSupport.h"

#include "feed/CredentialRules.h"
#include "storage/CredentialStoreError.h"

#include <QDir>
#include <QFile>

namespace tovrin::test {
namespace {

using Resolution = WordFeedProbe::Resolution;

class WordFeedCredentialsTest : public FeedTest {
protected:
    // A session that learns under an anonymous credential, first word shown.
    void startAnonymous()
    {
        // Runs a full initialize and requires it to end with an active credential.
        const auto first = awaitTask(feed().initialize(false));
        ASSERT_TRUE(first.hasCredential) << first.lastError;
    }

    // A stored session without any credential: as the store makes one.
    void startBare()
    {
        // Loads or creates the stored session and drops the in-memory credential.
        probe().setState(harness->store->loadOrCreate());
        probe().setCredential(std::nullopt);
    }

    // Stages a pending credential for the current session, as an identity change would.
    WordFeedProbe::Pending stagePending()
    {
        // The identity-transition session id is set only around beginPendingCredential, which
        // refuses to run without it, and cleared again so later calls see no transition in
        // progress.
        const std::string sessionID = feed().sessionState()->sessionID;
        probe().setIdentityTransitionSessionID(sessionID);
        auto pending = awaitTask(probe().beginPendingCredential(sessionID));
        probe().setIdentityTransitionSessionID(std::nullopt);
        return pending;
    }

    bool sessionFileExists(const std::string& sessionID) const
    {
        // Session files live as <sessionID>.json under the store's sessions directory.
        return QFile::exists(harness->store->sessionsURL() + "/" + QString::fromStdString(sessionID) + ".json");
    }
};

// Each case stages a pending credential, changes what the keychain or service will say, and checks
// the resolution: a missing item or an unknown candidate discards the pending slot, a 503 keeps it
// for later, and acceptance promotes it to a new session on the same device.
TEST_F(WordFeedCredentialsTest, SettlingAPendingCredentialFollowsWhatTheKeychainAndTheServiceSay)
{
    enum class Setup { itemMissing, unknownToService, serviceDown, accepted };
    struct Case {
        const char* name;
        bool activeCredential;
        Setup setup;
        Resolution resolution;
        bool throws;
    };
    const Case cases[] = {
        {"no item, active credential", true, Setup::itemMissing, Resolution::discardedKeepingCredential, false},
        {"no item, no credential", false, Setup::itemMissing, Resolution::discardedWithoutCredential, false},
        {"service rejects it", true, Setup::unknownToService, Resolution::discardedKeepingCredential, false},
        {"service answers 503", true, Setup::serviceDown, Resolution::busy, true},
        {"service accepts it", true, Setup::accepted, Resolution::promoted, false},
        {"service accepts it, no credential before", false, Setup::accepted, Resolution::promoted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the root directory and harness so the case starts with an empty store and
        // keychain.
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        if (c.activeCredential) {
            startAnonymous();
        } else {
            startBare();
        }
        const ZentroviaSessionState before = *feed().sessionState();
        const auto pending = stagePending();
        // Staging must record the slot in the session and save the candidate in the keychain
        // before anything is settled.
        ASSERT_EQ(feed().sessionState()->pendingCredentialSlot, pending.pendingSlot);
        ASSERT_EQ(harness->item(pending.pendingSlot), pending.candidate);

        switch (c.setup) {
        case Setup::itemMissing:
            // Removing the keychain item leaves a pending slot whose secret is gone.
            awaitTask(harness->keychain->remove(pending.pendingSlot));
            break;
        case Setup::unknownToService:
            // Nothing is granted, so the service does not know the candidate.
            break;
        case Setup::serviceDown:
            // A default fault on device registration, which answers 503 as the case name says.
            service.failNext(StatefulZentroviaService::registerDevicePath, {});
            break;
        case Setup::accepted:
            // Grants the candidate for the staged device id so registration accepts it.
            service.grant(pending.candidate, pending.deviceID);
            break;
        }
        const auto outcome = runTask(probe().resolvePendingCredentialIfNeeded());
        // Whatever the outcome, the transition marker must be cleared afterwards.
        EXPECT_FALSE(probe().identityTransitionSessionID());
        const ZentroviaSessionState& after = *feed().sessionState();
        if (c.throws) {
            ASSERT_TRUE(outcome.error);
            // The pending credential waits for a later attempt.
            EXPECT_EQ(after.pendingCredentialSlot, pending.pendingSlot);
            EXPECT_EQ(harness->item(pending.pendingSlot), pending.candidate);
            continue;
        }
        ASSERT_FALSE(outcome.error) << localizedDescriptionOf(outcome.error);
        EXPECT_EQ(*outcome.value, c.resolution);
        EXPECT_FALSE(after.pendingCredentialSlot);
        EXPECT_EQ(harness->storedState(), asStored(after));
        // Promotion starts a new session on the same device with the pending slot as the active
        // one, clears lastError and installs the candidate in memory.
        if (c.resolution == Resolution::promoted) {
            EXPECT_NE(after.sessionID, before.sessionID);
            EXPECT_EQ(after.deviceID, before.deviceID);
            EXPECT_EQ(after.credentialSlot, pending.pendingSlot);
            EXPECT_EQ(after.lastError, "");
            EXPECT_EQ(probe().credential(), pending.candidate);
            // The old session's file and its active item are gone; learning was refreshed.
            EXPECT_FALSE(sessionFileExists(before.sessionID));
            // A bare start had no active slot, so there is no old keychain item to check.
            if (before.credentialSlot) {
                EXPECT_EQ(harness->item(*before.credentialSlot), std::nullopt);
            }
            ASSERT_TRUE(after.kvtBatchState);
            EXPECT_TRUE(after.kvtBatchState->isUsable());
            // The new batch must have been fetched with the candidate as bearer.
            EXPECT_EQ(bearerOf(service.http().requests(StatefulZentroviaService::batchPath).back()), pending.candidate);
        } else {
            // Discarding keeps the active slot and removes the pending keychain item.
            EXPECT_EQ(after.credentialSlot, before.credentialSlot);
            EXPECT_EQ(harness->item(pending.pendingSlot), std::nullopt);
        }
    }
}

// A keychain save failing with status 4 makes beginPendingCredential throw that
// CredentialStoreError and leave no pending slot, neither in memory nor on disk.
TEST_F(WordFeedCredentialsTest, AKeychainSaveFailureLeavesNoPendingSlot)
{
    startBare();
    const std::string sessionID = feed().sessionState()->sessionID;
    probe().setIdentityTransitionSessionID(sessionID);
    harness->keychain->failNextSaves(1, 4);
    const auto outcome = runTask(probe().beginPendingCredential(sessionID));
    const auto* error = outcome.errorAs<CredentialStoreError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->status(), 4);
    EXPECT_FALSE(feed().sessionState()->pendingCredentialSlot);
    EXPECT_FALSE(harness->storedState()->pendingCredentialSlot);
    // A begin outside its identity change is refused before anything is written.
    probe().setIdentityTransitionSessionID(std::nullopt);
    const auto refused = runTask(probe().beginPendingCredential(sessionID));
    ASSERT_NE(refused.errorAs<ZentroviaAPIError>(), nullptr);
    EXPECT_FALSE(feed().sessionState()->pendingCredentialSlot);
}

// An ANONYMOUS_SESSION_ACTIVE 409 makes createFreshAnonymousSession rotate the device id and send
// exactly one more request; a second conflict is thrown. In both cases the session keeps the new
// device id.
TEST_F(WordFeedCredentialsTest, AnAnonymousSessionConflictRotatesTheDeviceOnceOnly)
{
    ServiceFault conflict;
    conflict.status = 409;
    conflict.code = "ANONYMOUS_SESSION_ACTIVE";
    struct Case {
        const char* name;
        int conflicts;
        bool throws;
    };
    const Case cases[] = {
        {"one conflict: one more request under a new device", 1, false},
        {"two conflicts: the second is thrown", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        service.http().clearLog();
        startBare();
        const std::string firstDevice = feed().sessionState()->deviceID;
        // Queues c.conflicts faults: with 1 the second request succeeds, with 2 it fails as well.
        service.failNext(StatefulZentroviaService::anonymousSessionPath, conflict, c.conflicts);

        const auto outcome = runTask(probe().createFreshAnonymousSession(true, true));
        const auto requests = service.http().requests(StatefulZentroviaService::anonymousSessionPath);
        ASSERT_EQ(requests.size(), 2u);
        const std::string secondDevice = *requests[1].json().find("device_id")->asString();
        EXPECT_EQ(*requests[0].json().find("device_id")->asString(), firstDevice);
        EXPECT_NE(secondDevice, firstDevice);
        EXPECT_EQ(feed().sessionState()->deviceID, secondDevice);
        EXPECT_FALSE(probe().identityTransitionSessionID());
        if (c.throws) {
            const auto* error = outcome.errorAs<ZentroviaAPIError>();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->status(), 409);
            EXPECT_FALSE(feed().sessionState()->pendingCredentialSlot);
            EXPECT_FALSE(feed().sessionState()->credentialSlot);
        } else {
            ASSERT_FALSE(outcome.error) << localizedDescriptionOf(outcome.error);
            EXPECT_TRUE(feed().sessionState()->credentialSlot);
            EXPECT_TRUE(service.accepts(*probe().credential()));
        }
        // Each touched keychain slot except the active one must be empty; in the thrown case there
        // is no active slot, so every touched slot must be empty.
        for (const std::string& slot : harness->keychain->touchedSlots()) {
            if (slot != feed().sessionState()->credentialSlot) {
                EXPECT_EQ(harness->item(slot), std::nullopt) << slot;
            }
        }
    }
}

// Whether a failed anonymous session keeps its pending candidate depends on the answer: a 400
// discards it, a 503 keeps it, and an answer echoing another credential keeps it; no case sets an
// active slot.
TEST_F(WordFeedCredentialsTest, AFailedAnonymousSessionKeepsOrDropsItsCandidateByTheAnswer)
{
    ServiceFault badRequest;
    badRequest.status = 400;
    ServiceFault unavailable;
    unavailable.status = 503;
    struct Case {
        const char* name;
        std::optional<ServiceFault> fault;
        std::optional<std::string> echoed;
        bool keepsPending;
    };
    const Case cases[] = {
        {"400 discards", badRequest, std::nullopt, false},
        {"503 keeps", unavailable, std::nullopt, true},
        {"another credential echoed keeps", std::nullopt, std::string(64, 'e'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        startBare();
        if (c.fault) {
            service.failNext(StatefulZentroviaService::anonymousSessionPath, *c.fault);
        }
        // An echoed credential other than the candidate makes the call fail without any fault; it
        // is reset right after so later requests are unaffected.
        service.setEchoedCredential(c.echoed);
        const auto outcome = runTask(probe().createFreshAnonymousSession(true, true));
        service.setEchoedCredential(std::nullopt);
        ASSERT_TRUE(outcome.error);
        EXPECT_FALSE(probe().identityTransitionSessionID());
        EXPECT_FALSE(feed().sessionState()->credentialSlot);
        EXPECT_EQ(feed().sessionState()->pendingCredentialSlot.has_value(), c.keepsPending);
        if (c.keepsPending) {
            // A kept pending slot must still have its keychain item.
            EXPECT_TRUE(harness->item(*feed().sessionState()->pendingCredentialSlot));
        }
    }
}

TEST_F(WordFeedCredentialsTest, AnAnonymousSessionIsOnlyMadeWithoutAnActiveCredential)
{
    // With an active credential the call fails before sending anything.
    startAnonymous();
    service.http().clearLog();
    const auto outcome = runTask(probe().createFreshAnonymousSession(true, true));
    ASSERT_NE(outcome.errorAs<ZentroviaAPIError>(), nullptr);
    EXPECT_EQ(service.http().requestCount(), 0u);

    // A synchronisation with a context that is no longer the in-memory one sends nothing.
    auto stale = *probe().activeRequestContext();
    stale.credential = std::string(64, 'f');
    EXPECT_FALSE(awaitTask(probe().syncCommittedIdentity(stale, true)));
    EXPECT_EQ(service.http().requestCount(), 0u);
}

// clearActiveIdentity changes nothing when the expected credential differs or when an identity
// change for that session is running; with the matching credential it starts a new session on the
// same device and removes the old session file and keychain item.
TEST_F(WordFeedCredentialsTest, ClearingTheIdentityKeepsTheDeviceAndDropsSessionFileAndItem)
{
    startAnonymous();
    const ZentroviaSessionState before = *feed().sessionState();
    const std::string credential = *probe().credential();

    // A different expected credential: nothing changes.
    EXPECT_FALSE(awaitTask(probe().clearActiveIdentity("原因", before.sessionID, std::string(64, 'f'))));
    EXPECT_EQ(feed().sessionState(), before);
    // An identity change of the session running: nothing changes.
    probe().setIdentityTransitionSessionID(before.sessionID);
    EXPECT_FALSE(awaitTask(probe().clearActiveIdentity("原因", before.sessionID, std::nullopt)));
    probe().setIdentityTransitionSessionID(std::nullopt);
    EXPECT_FALSE(probe().requiresUserLogin());

    // A scheduled learning retry, so its clearing can be checked after the identity is cleared.
    probe().setLearningRetry(true, syncTime());
    EXPECT_TRUE(awaitTask(probe().clearActiveIdentity("登录已失效，请重新登录。", before.sessionID, credential)));
    const ZentroviaSessionState& after = *feed().sessionState();
    EXPECT_NE(after.sessionID, before.sessionID);
    EXPECT_EQ(after.deviceID, before.deviceID);
    EXPECT_FALSE(after.credentialSlot);
    EXPECT_FALSE(after.pendingCredentialSlot);
    EXPECT_FALSE(after.kvtBatchState);
    // The cleared session has no credential, pending slot or batch, position 1, zero displays, the
    // given message as lastError, login required and no pending retry.
    EXPECT_EQ(after.positionInBatch, 1);
    EXPECT_EQ(after.displayCount, 0);
    EXPECT_EQ(after.lastError, "登录已失效，请重新登录。");
    EXPECT_FALSE(probe().credential());
    EXPECT_TRUE(probe().requiresUserLogin());
    EXPECT_FALSE(probe().learningRetryNeeded());
    EXPECT_EQ(harness->storedState(), asStored(after));
    EXPECT_FALSE(sessionFileExists(before.sessionID));
    EXPECT_EQ(harness->item(*before.credentialSlot), std::nullopt);
}

// A file write failing during device rotation leaves no session state and no credential in memory.
TEST_F(WordFeedCredentialsTest, AFailedDeviceRotationLeavesNoStateAndNoCredential)
{
    startAnonymous();
    harness->files->failNextWrites(1);
    const auto outcome = runTask(probe().rotateDeviceIdentity(feed().sessionState()->sessionID));
    EXPECT_NE(outcome.errorAs<FileError>(), nullptr);
    EXPECT_FALSE(feed().sessionState());
    EXPECT_FALSE(probe().credential());
}

// With the pending candidate already granted, recovery promotes it instead of creating an
// anonymous session, and the returned snapshot shows the first item of the promoted session's
// batch with login still required.
TEST_F(WordFeedCredentialsTest, ARecoveryWithAnAcceptedPendingCredentialShowsThePromotedSessionsWord)
{
    startAnonymous();
    const auto pending = stagePending();
    service.grant(pending.candidate, pending.deviceID);
    service.http().clearLog();

    const PlaybackSnapshot shown = awaitTask(probe().recoverRejectedCredential(false));
    EXPECT_EQ(feed().sessionState()->credentialSlot, pending.pendingSlot);
    EXPECT_EQ(requestsTo(StatefulZentroviaService::anonymousSessionPath), 0u);
    ASSERT_TRUE(shown.display);
    EXPECT_TRUE(shown.requiresUserLogin);
    EXPECT_EQ(shown.currentItemID, feed().sessionState()->kvtBatchState->batchItems.front().itemID);
}

} // namespace
} // namespace tovrin::test
