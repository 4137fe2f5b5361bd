/*
 * Tests the word feed's login, login recovery and logout against a stateful test service, checking
 * which identity, pending candidate slot and batch survive each outcome. Each test starts an
 * anonymous session with start(), then drives authenticate or logoutCurrentAccount. It compares
 * the in-memory session state with the harness's stored state, the keychain items and what the
 * service still accepts. Table-driven tests call freshRoot per case so no case inherits files or
 * keychain items from the last. The service's HTTP log accumulates across steps, so tests clear it
 * right before the step whose requests they count.
 */
#include "FeedTestSupport.h"

#include "feed/CredentialRules.h"
#include "storage/CredentialStoreError.h"

#include <QDir>

#include <mutex>

namespace tovrin::test {
namespace {

using Service = StatefulZentroviaService;

// Fixture adding a session start-up, a per-case storage reset and a view of the code exchanges
// sent.
class WordFeedLoginTest : public FeedTest {
protected:
    // An anonymous session learning its first batch; its first word.
    std::string start()
    {
        // A failed start fails the expectation and prints lastError; with nothing displayed the
        // word is empty rather than dereferencing an absent display.
        const auto first = awaitTask(feed().initialize(false));
        EXPECT_TRUE(first.hasCredential) << first.lastError;
        return first.display ? first.display->word : std::string();
    }

    void freshRoot()
    {
        // The directory is deleted and recreated before makeHarness so the new harness opens its
        // store over empty storage.
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
    }

    // The bearers of the exchanges, in order.
    std::vector<std::string> exchangeBearers() const
    {
        std::vector<std::string> bearers;
        // Only requests to the auth callback path count as exchanges, taken from the cumulative
        // log, so a count covers everything since the last clearLog.
        for (const auto& request : service.http().requests(Service::authCallbackPath)) {
            bearers.push_back(bearerOf(request));
        }
        return bearers;
    }
};

// A client times out on an exchange that the service has already accepted. The staged candidate
// must survive on disk so that the next start can offer it and promote it.
TEST_F(WordFeedLoginTest, AnExchangeThatTimesOutKeepsItsCandidateForTheNextStart)
{
    start();
    const ZentroviaSessionState before = *feed().sessionState();
    service.addLoginCode("code-4", "dave");
    std::optional<ZentroviaSessionState> pending;
    {
        // A client whose requests give up quickly, over the same files and keychain; only the
        // held exchange is sent through it.
        ZentroviaSessionOptions quick;
        quick.timeScale = 0.01;
        ZentroviaAPIClient quickClient(QUrl(QString::fromStdString(service.baseURL())), quick);
        // The quick feed shares the harness store and keychain, so the candidate it stages is what
        // the restarted main feed later reads.
        WordFeedService quickFeed(quickClient, *harness->store, *harness->keychain, probe().serviceOrigin());
        WordFeedProbe quickProbe(quickFeed);
        // Copying the main feed's state and credential lets the quick feed act as the same session
        // without running its own start-up.
        quickProbe.setState(*feed().sessionState());
        quickProbe.setCredential(probe().credential());
        const auto gate = service.holdNext(Service::authCallbackPath);

        const auto failed = awaitTask(quickFeed.authenticate("code-4", false));
        // The gate is opened only after authenticate has returned, so the quick client's timeout
        // fires while the answer is still held.
        gate->open();
        EXPECT_EQ(failed.lastError, "登录连接失败，仍保留当前身份和批次：请求超时。");
        EXPECT_FALSE(quickProbe.identityTransitionSessionID());
        // The state is copied out before the quick feed is destroyed at the end of this scope.
        pending = quickFeed.sessionState();
    }
    // After the timeout the identity is unchanged, but the candidate slot stays pending, both in
    // memory and in the stored file.
    ASSERT_TRUE(pending->pendingCredentialSlot);
    EXPECT_EQ(pending->sessionID, before.sessionID);
    EXPECT_EQ(pending->credentialSlot, before.credentialSlot);
    EXPECT_EQ(harness->storedState(), asStored(pending));
    const auto candidate = harness->item(*pending->pendingCredentialSlot);
    ASSERT_TRUE(candidate);
    // The service took the code before its answer was lost.
    EXPECT_EQ(service.accountOf(*candidate), "dave");

    // The next start offers the candidate to the service and promotes it.
    harness->restart();
    const auto restarted = awaitTask(feed().initialize(false));
    EXPECT_EQ(probe().credential(), candidate);
    // Promotion moves the pending slot into credentialSlot, clears the pending slot and starts a
    // new session ID.
    EXPECT_EQ(feed().sessionState()->credentialSlot, pending->pendingCredentialSlot);
    EXPECT_FALSE(feed().sessionState()->pendingCredentialSlot);
    EXPECT_NE(feed().sessionState()->sessionID, before.sessionID);
    EXPECT_TRUE(restarted.display);
}

// Three login failures keep the current session, slot, credential and shown word. They differ only
// in the error text and in whether a candidate slot stays pending.
TEST_F(WordFeedLoginTest, ALoginStepThatFailsRecordsItsTextAndKeepsTheIdentity)
{
    enum class Fault { codeRefused, serviceDown, keychainSave };
    struct Case {
        const char* name;
        Fault fault;
        std::string lastError;
        // Whether the candidate's slot is still pending afterwards.
        bool keepsPending;
    };
    // Only the 503 case keeps its candidate pending. A refused code or a failed keychain save ends
    // with no pending slot.
    const Case cases[] = {
        {"the code refused (400)", Fault::codeRefused, "登录连接失败，仍保留当前身份和批次：登录码无效或已使用。",
            false},
        {"the service down (503)", Fault::serviceDown, "登录连接失败，仍保留当前身份和批次：服务暂时不可用。", true},
        {"the keychain refuses the candidate", Fault::keychainSave,
            "登录连接失败，仍保留当前身份和批次：Keychain 操作失败（4）。", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        const std::string firstWord = start();
        const ZentroviaSessionState before = *feed().sessionState();
        const std::string anonymous = *probe().credential();
        switch (c.fault) {
        // No login code is registered here, so the service refuses "code-5".
        case Fault::codeRefused:
            break;
        case Fault::serviceDown:
            service.addLoginCode("code-5", "erin");
            service.failNext(Service::authCallbackPath, {});
            break;
        case Fault::keychainSave:
            service.addLoginCode("code-5", "erin");
            // Only the next save fails. Its second argument reappears as the code in parentheses
            // in the expected error text.
            harness->keychain->failNextSaves(1, 4);
            break;
        }
        const auto shown = awaitTask(feed().authenticate("code-5", false));
        const ZentroviaSessionState& after = *feed().sessionState();
        EXPECT_EQ(shown.lastError, c.lastError);
        EXPECT_EQ(after.sessionID, before.sessionID);
        EXPECT_EQ(after.credentialSlot, before.credentialSlot);
        EXPECT_EQ(probe().credential(), anonymous);
        EXPECT_EQ(after.pendingCredentialSlot.has_value(), c.keepsPending);
        EXPECT_FALSE(probe().identityTransitionSessionID());
        // The old batch and its word stay.
        ASSERT_TRUE(shown.display);
        EXPECT_EQ(shown.display->word, firstWord);
        EXPECT_EQ(harness->storedState(), asStored(after));
    }
}

// The exchange succeeds, but the next registration answers 401. Recovery must not resend the code:
// it ends with a new anonymous credential that the service accepts, with no account, and asks for
// a user login.
TEST_F(WordFeedLoginTest, ACredentialRejectedAfterACommittedLoginRecoversWithoutTryingTheCodeAgain)
{
    start();
    service.addLoginCode("code-7", "grace");
    ServiceFault rejected;
    rejected.status = 401;
    service.failNext(Service::registerDevicePath, rejected);
    service.http().clearLog();
    const auto recovered = awaitTask(feed().authenticate("code-7", false));
    // Clearing the log first excludes start-up traffic, so exactly one exchange proves the code
    // was not retried.
    EXPECT_EQ(exchangeBearers().size(), 1U);
    EXPECT_TRUE(recovered.requiresUserLogin);
    EXPECT_EQ(service.accountOf(*probe().credential()), "");
    EXPECT_TRUE(service.accepts(*probe().credential()));
    EXPECT_FALSE(probe().identityTransitionSessionID());
}

TEST_F(WordFeedLoginTest, ALoginSettlesAnEarlierAttemptFirstAndUsesItsCredential)
{
    start();
    // An earlier attempt staged a candidate that the service took before the client stopped.
    const std::string sessionID = feed().sessionState()->sessionID;
    // The transition ID is set only while the candidate is staged and cleared afterwards. This
    // leaves a pending slot with no transition running, as after a stopped client.
    probe().setIdentityTransitionSessionID(sessionID);
    const auto pending = awaitTask(probe().beginPendingCredential(sessionID));
    probe().setIdentityTransitionSessionID(std::nullopt);
    // Granting the candidate makes the service accept it for the device, as if the earlier
    // exchange had gone through.
    service.grant(pending.candidate, pending.deviceID);
    service.addLoginCode("code-8", "heidi");
    service.http().clearLog();

    const auto shown = awaitTask(feed().authenticate("code-8", false));
    EXPECT_EQ(probe().credential(), pending.candidate);
    // The login settles the earlier candidate and adopts it without sending the new code at all.
    EXPECT_EQ(service.http().requests(Service::authCallbackPath).size(), 0U);
    ASSERT_TRUE(shown.display);
}

// The first authenticate fails on the keychain read and sends nothing. The second, with the
// keychain working again, exchanges the code under the stored credential.
TEST_F(WordFeedLoginTest, ALockedKeyringStopsTheLoginBeforeAnythingBegins)
{
    start();
    const ZentroviaSessionState before = *feed().sessionState();
    const std::string stored = *probe().credential();
    // As after a start-up with a locked keyring: the slot is named, the credential unread.
    probe().setCredential(std::nullopt);
    // Only one load fails, which is why the second authenticate can read the credential.
    harness->keychain->failNextLoads(1, 4);
    service.addLoginCode("code-9", "ivan");
    service.http().clearLog();

    const auto refused = awaitTask(feed().authenticate("code-9", false));
    EXPECT_EQ(refused.lastError, "登录连接失败，仍保留当前身份和批次：Keychain 操作失败（4）。");
    EXPECT_EQ(service.http().requestCount(), 0U);
    EXPECT_EQ(feed().sessionState()->sessionID, before.sessionID);
    EXPECT_EQ(feed().sessionState()->credentialSlot, before.credentialSlot);
    EXPECT_FALSE(feed().sessionState()->pendingCredentialSlot);

    // Unlocked: the stored credential is read again and the code exchanged under it.
    const auto signedIn = awaitTask(feed().authenticate("code-9", false));
    EXPECT_EQ(exchangeBearers(), std::vector<std::string>{stored});
    EXPECT_EQ(service.accountOf(*probe().credential()), "ivan");
    EXPECT_EQ(signedIn.lastError, "");
}

// Logout clears the local identity and batch first, then sends at most one revocation. Any failure
// leaves the local logout done, with only lastError reporting that revocation is unconfirmed.
TEST_F(WordFeedLoginTest, ALogoutClearsHereFirstAndRevokesOnceAfterwards)
{
    struct Case {
        const char* name;
        std::optional<ServiceFault> fault;
        // The service revoked the credential already: the logout is answered 401.
        bool revokedBefore;
        bool keychainLocked;
        std::string lastError;
    };
    const Case cases[] = {
        {"revoked", std::nullopt, false, false, ""},
        {"service down", ServiceFault{}, false, false, "本机已退出；服务器会话撤销暂未确认。"},
        {"credential already rejected", std::nullopt, true, false, ""},
        {"credential unreadable", std::nullopt, false, true, "本机已退出；服务器会话撤销暂未确认。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        start();
        const ZentroviaSessionState before = *feed().sessionState();
        const std::optional<std::string> credential = probe().credential();
        if (c.keychainLocked) {
            probe().setCredential(std::nullopt);
            harness->keychain->failNextLoads(1, 4);
        }
        if (c.fault) {
            service.failNext(Service::logoutPath, *c.fault);
        }
        if (c.revokedBefore) {
            service.revoke(*credential);
        }
        std::mutex eventsMutex;
        std::vector<std::string> events;
        // The hook reads the session file through a separate SessionStore when the logout request
        // arrives. It checks that the cleared state was written before the service heard of the
        // logout. The events vector is guarded because the hook and the test body both touch it.
        service.setRequestHook([&, rootPath = root.path()](const RecordedRequest& request, RequestPhase phase) {
            if (phase == RequestPhase::arrived && request.path == Service::logoutPath) {
                // The service is told only after the cleared identity is on disk.
                SessionStore reader(FileManager::standard(), rootPath);
                const auto stored = reader.loadExisting();
                std::lock_guard lock(eventsMutex);
                events.push_back(stored && !stored->credentialSlot ? "logout after clearing" : "logout too early");
            }
            return true;
        });
        service.http().clearLog();

        const auto shown = awaitTask(feed().logoutCurrentAccount());
        // The hook captures this iteration's locals by reference, so it is removed before they go
        // out of scope.
        service.setRequestHook({});
        EXPECT_TRUE(shown.requiresUserLogin);
        EXPECT_FALSE(shown.display);
        EXPECT_FALSE(shown.hasCredential);
        EXPECT_EQ(shown.lastError, c.lastError);
        const ZentroviaSessionState& after = *feed().sessionState();
        // Logout starts a new session but keeps the device ID.
        EXPECT_NE(after.sessionID, before.sessionID);
        EXPECT_EQ(after.deviceID, before.deviceID);
        EXPECT_FALSE(after.credentialSlot);
        EXPECT_FALSE(after.kvtBatchState);
        EXPECT_EQ(harness->storedState(), asStored(after));
        const auto sent = service.http().requests(Service::logoutPath);
        // With the credential unreadable, no request of any kind is sent, yet the local logout
        // still completes.
        if (c.keychainLocked) {
            EXPECT_EQ(sent.size(), 0U);
            EXPECT_EQ(service.http().requestCount(), 0U);
            continue;
        }
        // Once, with the old credential and the device, after the local clearing.
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(bearerOf(sent[0]), *credential);
        EXPECT_EQ(*sent[0].json().find("device_id")->asString(), before.deviceID);
        {
            std::lock_guard lock(eventsMutex);
            EXPECT_EQ(events, std::vector<std::string>{"logout after clearing"});
        }
        // The old credential's keychain item is deleted in every case where a logout was sent.
        EXPECT_EQ(harness->item(*before.credentialSlot), std::nullopt);
        // Revoked unless the service could not be reached.
        EXPECT_EQ(service.accepts(*credential), c.fault.has_value());
    }
}

} // namespace
} // namespace tovrin::test
