#include "FeedTestSupport.h"

#include "feed/CredentialRules.h"
#include "storage/CredentialStoreError.h"

#include <QDir>

#include <mutex>

namespace tovrin::test {
namespace {

using Service = StatefulZentroviaService;

const std::string invalidDescription
    = localizedDescription(std::make_exception_ptr(ZentroviaAPIError::invalidResponse()));

class WordFeedLoginTest : public FeedTest {
protected:
    // An anonymous session learning its first batch; its first word.
    std::string start()
    {
        const auto first = awaitTask(feed().initialize(false));
        EXPECT_TRUE(first.hasCredential) << first.lastError;
        return first.display ? first.display->word : std::string();
    }

    void freshRoot()
    {
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
    }

    // The bearers of the exchanges, in order.
    std::vector<std::string> exchangeBearers() const
    {
        std::vector<std::string> bearers;
        for (const auto& request : service.http().requests(Service::authCallbackPath)) {
            bearers.push_back(bearerOf(request));
        }
        return bearers;
    }
    std::vector<std::string> exchangeCodes() const
    {
        std::vector<std::string> codes;
        for (const auto& request : service.http().requests(Service::authCallbackPath)) {
            codes.push_back(*request.json().find("code")->asString());
        }
        return codes;
    }
};

TEST_F(WordFeedLoginTest, ALoginCommitsTheAccountCredentialMadeHereAndLearnsItsBatch)
{
    start();
    const ZentroviaSessionState before = *feed().sessionState();
    const std::string anonymous = *probe().credential();
    probe().setLocalExperienceAvailable(true);
    probe().setRequiresUserLogin(true);
    service.addLoginCode("code-1", "alice");
    service.http().clearLog();

    const auto shown = awaitTask(feed().authenticate("code-1", false));
    const ZentroviaSessionState& after = *feed().sessionState();
    const std::string account = *probe().credential();
    EXPECT_EQ(service.accountOf(account), "alice");
    EXPECT_TRUE(isCredentialCandidate(account));
    EXPECT_EQ(exchangeBearers(), std::vector<std::string>{anonymous});
    // The candidate was made here and sent in the exchange.
    EXPECT_EQ(*service.http().requests(Service::authCallbackPath)[0].json().find("credential")->asString(), account);

    EXPECT_NE(after.sessionID, before.sessionID);
    EXPECT_EQ(after.deviceID, before.deviceID);
    EXPECT_FALSE(after.pendingCredentialSlot);
    EXPECT_EQ(harness->item(*after.credentialSlot), account);
    EXPECT_EQ(harness->item(*before.credentialSlot), std::nullopt);
    EXPECT_EQ(after.lastError, "");
    EXPECT_FALSE(shown.requiresUserLogin);
    EXPECT_FALSE(shown.localExperienceAvailable);
    EXPECT_FALSE(probe().localExperienceAvailable());
    EXPECT_FALSE(probe().identityTransitionSessionID());
    EXPECT_EQ(shown.lastError, "");
    // The account's own batch, fetched under the account credential, first word shown.
    const auto batches = service.http().requests(Service::batchPath);
    ASSERT_EQ(batches.size(), 1U);
    EXPECT_EQ(bearerOf(batches[0]), account);
    ASSERT_TRUE(shown.display);
    EXPECT_EQ(shown.display->word, "word1001");
    EXPECT_EQ(harness->storedState(), asStored(after));
}

TEST_F(WordFeedLoginTest, ALoginAfterALogoutMakesAnAnonymousSessionFirstWithoutABatch)
{
    start();
    const std::string old = *probe().credential();
    awaitTask(feed().logoutCurrentAccount());
    ASSERT_FALSE(probe().credential());
    service.addLoginCode("code-2", "bob");
    service.http().clearLog();

    const auto shown = awaitTask(feed().authenticate("code-2", false));
    const auto requests = service.http().requests();
    ASSERT_GE(requests.size(), 3U);
    // An anonymous session, its registration, no batch; then the exchange under it.
    EXPECT_EQ(requests[0].path, Service::anonymousSessionPath);
    EXPECT_EQ(requests[1].path, Service::registerDevicePath);
    EXPECT_EQ(requests[2].path, Service::authCallbackPath);
    const std::string anonymous = *requests[0].json().find("credential")->asString();
    EXPECT_NE(anonymous, old);
    EXPECT_EQ(bearerOf(requests[2]), anonymous);
    EXPECT_EQ(service.accountOf(*probe().credential()), "bob");
    ASSERT_TRUE(shown.display);
    EXPECT_FALSE(shown.requiresUserLogin);
}

TEST_F(WordFeedLoginTest, ARejectedExchangeRecoversAndTriesTheSameCodeOnceMore)
{
    const std::string rejectedText = "登录连接失败，仍保留当前身份和批次：Zentrovia 桌面凭证已被服务器拒绝。";
    struct Case {
        const char* name;
        // How many exchanges the service rejects with 401.
        int rejections;
        std::size_t exchanges;
        bool signedIn;
        std::string lastError;
    };
    const Case cases[] = {
        {"the retry succeeds", 1, 2, true, ""},
        {"rejected again", 2, 2, false, rejectedText},
        {"rejected three times: still two attempts", 3, 2, false, rejectedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        start();
        const std::string first = *probe().credential();
        service.addLoginCode("code-3", "carol");
        ServiceFault rejected;
        rejected.status = 401;
        rejected.code = "DESKTOP_CREDENTIAL_INVALID";
        service.failNext(Service::authCallbackPath, rejected, c.rejections);
        service.http().clearLog();

        const auto shown = awaitTask(feed().authenticate("code-3", false));
        const auto bearers = exchangeBearers();
        ASSERT_EQ(bearers.size(), c.exchanges);
        EXPECT_EQ(bearers[0], first);
        // The second attempt: same code, under the new anonymous credential of the recovery.
        EXPECT_NE(bearers[1], first);
        EXPECT_EQ(service.accountOf(bearers[1]), "");
        EXPECT_EQ(exchangeCodes(), std::vector<std::string>(c.exchanges, "code-3"));
        EXPECT_EQ(service.accountOf(*probe().credential()) == "carol", c.signedIn);
        EXPECT_EQ(shown.lastError, c.lastError);
        EXPECT_EQ(shown.requiresUserLogin, !c.signedIn);
        // Each refused candidate was discarded: no pending slot, no marker.
        EXPECT_FALSE(feed().sessionState()->pendingCredentialSlot);
        EXPECT_FALSE(probe().identityTransitionSessionID());
        EXPECT_TRUE(service.accepts(*probe().credential()));
    }
}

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
        WordFeedService quickFeed(quickClient, *harness->store, *harness->keychain, probe().serviceOrigin());
        WordFeedProbe quickProbe(quickFeed);
        quickProbe.setState(*feed().sessionState());
        quickProbe.setCredential(probe().credential());
        const auto gate = service.holdNext(Service::authCallbackPath);

        const auto failed = awaitTask(quickFeed.authenticate("code-4", false));
        gate->open();
        EXPECT_EQ(failed.lastError, "登录连接失败，仍保留当前身份和批次：请求超时。");
        EXPECT_FALSE(quickProbe.identityTransitionSessionID());
        pending = quickFeed.sessionState();
    }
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
    EXPECT_EQ(feed().sessionState()->credentialSlot, pending->pendingCredentialSlot);
    EXPECT_FALSE(feed().sessionState()->pendingCredentialSlot);
    EXPECT_NE(feed().sessionState()->sessionID, before.sessionID);
    EXPECT_TRUE(restarted.display);
}

TEST_F(WordFeedLoginTest, ALoginStepThatFailsRecordsItsTextAndKeepsTheIdentity)
{
    enum class Fault { echoedForeign, codeRefused, serviceDown, keychainSave };
    struct Case {
        const char* name;
        Fault fault;
        std::string lastError;
        // Whether the candidate's slot is still pending afterwards.
        bool keepsPending;
    };
    const Case cases[] = {
        {"a foreign credential echoed", Fault::echoedForeign, "登录连接失败，仍保留当前身份和批次：" + invalidDescription,
            true},
        {"the code refused (400)", Fault::codeRefused, "登录连接失败，仍保留当前身份和批次：登录码无效或已使用。", false},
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
        case Fault::echoedForeign:
            service.addLoginCode("code-5", "erin");
            service.setEchoedLoginCredential(std::string(64, 'f'));
            break;
        case Fault::codeRefused:
            break;
        case Fault::serviceDown:
            service.addLoginCode("code-5", "erin");
            service.failNext(Service::authCallbackPath, {});
            break;
        case Fault::keychainSave:
            service.addLoginCode("code-5", "erin");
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

TEST_F(WordFeedLoginTest, AFailedSynchronisationAfterACommittedLoginKeepsTheLogin)
{
    start();
    service.addLoginCode("code-6", "frank");
    service.failNext(Service::batchPath, {});
    const auto shown = awaitTask(feed().authenticate("code-6", false));
    EXPECT_EQ(service.accountOf(*probe().credential()), "frank");
    EXPECT_FALSE(shown.display);
    EXPECT_EQ(shown.lastError, "账号已登录。服务暂时不可用。");
    EXPECT_FALSE(shown.requiresUserLogin);
    EXPECT_FALSE(probe().identityTransitionSessionID());

    // A credential rejected in the synchronisation recovers without trying the code again.
    freshRoot();
    start();
    service.addLoginCode("code-7", "grace");
    ServiceFault rejected;
    rejected.status = 401;
    service.failNext(Service::registerDevicePath, rejected);
    service.http().clearLog();
    const auto recovered = awaitTask(feed().authenticate("code-7", false));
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
    probe().setIdentityTransitionSessionID(sessionID);
    const auto pending = awaitTask(probe().beginPendingCredential(sessionID));
    probe().setIdentityTransitionSessionID(std::nullopt);
    service.grant(pending.candidate, pending.deviceID);
    service.addLoginCode("code-8", "heidi");
    service.http().clearLog();

    const auto shown = awaitTask(feed().authenticate("code-8", false));
    EXPECT_EQ(probe().credential(), pending.candidate);
    EXPECT_EQ(service.http().requests(Service::authCallbackPath).size(), 0U);
    ASSERT_TRUE(shown.display);
}

TEST_F(WordFeedLoginTest, ALockedKeyringStopsTheLoginBeforeAnythingBegins)
{
    start();
    const ZentroviaSessionState before = *feed().sessionState();
    const std::string stored = *probe().credential();
    // As after a start-up with a locked keyring: the slot is named, the credential unread.
    probe().setCredential(std::nullopt);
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

TEST_F(WordFeedLoginTest, ALogoutClearsHereFirstAndRevokesOnceAfterwards)
{
    struct Case {
        const char* name;
        std::optional<ServiceFault> fault;
        // The service revoked the credential already: the logout is answered 401.
        bool revokedBefore;
        bool withCredential;
        bool keychainLocked;
        std::string lastError;
    };
    const Case cases[] = {
        {"revoked", std::nullopt, false, true, false, ""},
        {"service down", ServiceFault{}, false, true, false, "本机已退出；服务器会话撤销暂未确认。"},
        {"credential already rejected", std::nullopt, true, true, false, ""},
        {"no credential", std::nullopt, false, false, false, ""},
        {"credential unreadable", std::nullopt, false, true, true, "本机已退出；服务器会话撤销暂未确认。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        start();
        if (!c.withCredential) {
            // Logged out already: a session without credential.
            awaitTask(feed().logoutCurrentAccount());
            probe().setRequiresUserLogin(false);
        }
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
        service.setRequestHook({});
        EXPECT_TRUE(shown.requiresUserLogin);
        EXPECT_FALSE(shown.display);
        EXPECT_FALSE(shown.hasCredential);
        EXPECT_EQ(shown.lastError, c.lastError);
        const ZentroviaSessionState& after = *feed().sessionState();
        EXPECT_NE(after.sessionID, before.sessionID);
        EXPECT_EQ(after.deviceID, before.deviceID);
        EXPECT_FALSE(after.credentialSlot);
        EXPECT_FALSE(after.kvtBatchState);
        EXPECT_EQ(harness->storedState(), asStored(after));
        const auto sent = service.http().requests(Service::logoutPath);
        if (!c.withCredential || c.keychainLocked) {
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
        EXPECT_EQ(harness->item(*before.credentialSlot), std::nullopt);
        // Revoked unless the service could not be reached.
        EXPECT_EQ(service.accepts(*credential), c.fault.has_value());
    }
}

TEST_F(WordFeedLoginTest, ALogoutDuringALoginBetweenExchangeAndPromotionClearsNothing)
{
    start();
    const ZentroviaSessionState before = *feed().sessionState();
    service.addLoginCode("code-10", "judy");
    const auto gate = service.holdNext(Service::authCallbackPath);
    auto login = feed().authenticate("code-10", false);
    ASSERT_TRUE(gate->waitUntilHolding());

    const auto duringLogin = awaitTask(feed().logoutCurrentAccount());
    EXPECT_TRUE(duringLogin.requiresUserLogin);
    ASSERT_TRUE(duringLogin.display);
    EXPECT_EQ(feed().sessionState()->sessionID, before.sessionID);
    EXPECT_EQ(feed().sessionState()->credentialSlot, before.credentialSlot);
    EXPECT_TRUE(feed().sessionState()->pendingCredentialSlot);
    EXPECT_EQ(service.http().requests(Service::logoutPath).size(), 0U);
    // No update check while the login runs.
    EXPECT_EQ(feed().clientUpdateIdentity(), std::nullopt);

    gate->open();
    const auto signedIn = awaitTask(std::move(login));
    EXPECT_EQ(service.accountOf(*probe().credential()), "judy");
    EXPECT_FALSE(signedIn.requiresUserLogin);
    EXPECT_EQ(feed().clientUpdateIdentity(),
        feed().sessionState()->sessionID + ":" + *feed().sessionState()->credentialSlot);
}

} // namespace
} // namespace tovrin::test
