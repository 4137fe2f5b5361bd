// The roads of the word feed that end in a status text or in an answer without a change:
// start-up that cannot load its session or finds an identity change running, advances that are
// cancelled or meet a rejected credential, the position report that cannot save what it
// cleared, a recovery that fails, and the login and logout texts.

#include "FeedTestSupport.h"

#include <QDir>

namespace tovrin::test {
namespace {

using Service = StatefulZentroviaService;

class WordFeedStatusTextRoadsTest : public FeedTest {
protected:
    // An anonymous session with its first word shown; the log of the fake cleared.
    void start()
    {
        const auto first = awaitTask(feed().initialize(false));
        ASSERT_TRUE(first.display) << first.lastError;
        service.http().clearLog();
    }

    // A credential change staged by an earlier attempt, left pending.
    void stagePendingCredential()
    {
        const std::string sessionID = feed().sessionState()->sessionID;
        probe().setIdentityTransitionSessionID(sessionID);
        awaitTask(probe().beginPendingCredential(sessionID));
        probe().setIdentityTransitionSessionID(std::nullopt);
        ASSERT_TRUE(feed().sessionState()->pendingCredentialSlot);
    }

    std::optional<int> currentIndex()
    {
        const auto& batch = feed().sessionState()->kvtBatchState;
        return batch ? batch->currentIndex : std::nullopt;
    }
};

TEST_F(WordFeedStatusTextRoadsTest, AStartThatCannotLoadItsSessionShowsTheWaitingSnapshot)
{
    // The first start writes the device record; that write is refused.
    harness->files->failNextWrites(1);
    const PlaybackSnapshot shown = awaitTask(feed().initialize(false));
    EXPECT_FALSE(feed().sessionState());
    EXPECT_FALSE(shown.display);
    EXPECT_FALSE(shown.hasCredential);
    EXPECT_EQ(shown.libraryTitle, "等待服务器内容");
    // Without a state the message has nowhere to be kept.
    EXPECT_EQ(shown.lastError, "");
    EXPECT_EQ(service.http().requestCount(), 0U);
    EXPECT_TRUE(harness->keychain->touchedSlots().empty());

    // The next start loads or makes it as usual.
    const PlaybackSnapshot retried = awaitTask(feed().initialize(false));
    EXPECT_TRUE(retried.display) << retried.lastError;
}

TEST_F(WordFeedStatusTextRoadsTest, AStartThatFindsAnIdentityChangeRunningShowsTheStoredWordAndAsksNothing)
{
    start();
    awaitTask(feed().nextWord(false));
    const std::string storedWord = *feed().currentKVTSnapshot().currentItemID;
    stagePendingCredential();
    harness->store->cursorFile()->queue().sync([] {});
    const ZentroviaSessionState before = *feed().sessionState();

    harness->restart();
    service.http().clearLog();
    // Another operation of this session is settling the pending credential.
    probe().setIdentityTransitionSessionID(before.sessionID);
    const PlaybackSnapshot shown = awaitTask(feed().initialize(false));
    EXPECT_EQ(service.http().requestCount(), 0U);
    EXPECT_EQ(shown.currentItemID, storedWord);
    EXPECT_EQ(shown.lastError, "");
    EXPECT_EQ(feed().sessionState()->pendingCredentialSlot, before.pendingCredentialSlot);
    EXPECT_EQ(feed().sessionState()->sessionID, before.sessionID);
}

TEST_F(WordFeedStatusTextRoadsTest, ACancelledAdvanceMovesNothing)
{
    start();
    const std::optional<int> index = currentIndex();
    const std::string word = *feed().currentKVTSnapshot().currentItemID;

    // Cancelled before it begins.
    {
        CancelToken cancel;
        cancel.cancel();
        const PlaybackSnapshot shown = awaitTask(feed().nextWord(false, cancel));
        EXPECT_EQ(shown.currentItemID, word);
        EXPECT_EQ(currentIndex(), index);
    }
    // Cancelled while it waits for the lock.
    {
        CancelToken cancel;
        auto guard = std::make_optional(awaitTask(probe().holdLock()));
        auto advance = feed().nextWord(false, cancel);
        cancel.cancel();
        guard.reset();
        const PlaybackSnapshot shown = awaitTask(std::move(advance));
        EXPECT_EQ(shown.currentItemID, word);
        EXPECT_EQ(currentIndex(), index);
    }
    EXPECT_EQ(service.http().requestCount(), 0U);

    // Not cancelled, the same advance moves.
    EXPECT_NE(awaitTask(feed().nextWord(false)).currentItemID, word);
}

TEST_F(WordFeedStatusTextRoadsTest, ACredentialRejectedWhileAnAdvanceFetchesStartsAFreshAnonymousSession)
{
    service.setBatchSize(2);
    start();
    awaitTask(feed().nextWord(false));
    const ZentroviaSessionState before = *feed().sessionState();
    service.revokeAll();

    // The batch is used up: the advance fetches, and the service rejects the credential.
    const PlaybackSnapshot shown = awaitTask(feed().nextWord(false));
    EXPECT_TRUE(shown.requiresUserLogin);
    ASSERT_TRUE(shown.display) << shown.lastError;
    EXPECT_EQ(shown.lastError, "");
    EXPECT_NE(feed().sessionState()->sessionID, before.sessionID);
    EXPECT_EQ(feed().sessionState()->deviceID, before.deviceID);
    EXPECT_TRUE(service.accepts(*probe().credential()));
    EXPECT_EQ(harness->item(*before.credentialSlot), std::nullopt);
}

TEST_F(WordFeedStatusTextRoadsTest, APositionReportThatCannotSaveWhatItClearedSaysSo)
{
    struct Case {
        const char* name;
        std::optional<std::string> code;
        int status;
        std::string lastError;
    };
    const Case cases[] = {
        {"credential rejected", std::nullopt, 401, "本机登录失效状态保存失败，已停止显示账号内容。"},
        {"account required", "KVT_ACCOUNT_REQUIRED", 403, "本机账号隔离状态保存失败，已停止显示账号内容。"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        start();
        ServiceFault fault;
        fault.status = c.status;
        fault.code = c.code;
        service.failNext(Service::progressPath, fault);
        harness->files->failNextWrites(1);
        const auto reported = awaitTask(
            feed().reportCurrentPositionOnDemand("3f2c1b0a-9e8d-4c7b-8a69-5847362510" + std::to_string(10 + n++)));
        ASSERT_TRUE(reported);
        EXPECT_EQ(reported->lastError, c.lastError);
        EXPECT_FALSE(reported->display);
        EXPECT_EQ(feed().sessionState()->lastError, c.lastError);
    }
}

TEST_F(WordFeedStatusTextRoadsTest, ARecoveryThatCannotMakeAnAnonymousSessionSaysSo)
{
    start();
    service.revokeAll();
    service.failNext(Service::anonymousSessionPath, {});
    harness->restart();
    const PlaybackSnapshot shown = awaitTask(feed().initialize(false));
    EXPECT_EQ(shown.lastError, "登录已失效，匿名会话恢复失败：服务暂时不可用。");
    EXPECT_FALSE(shown.display);
    EXPECT_TRUE(shown.requiresUserLogin);
    EXPECT_FALSE(shown.hasCredential);
}

TEST_F(WordFeedStatusTextRoadsTest, LoginAndLogoutStepsThatFailRecordTheirTexts)
{
    enum class Road { loginWithPending, loginWithoutIdentity, logoutWithPending };
    struct Case {
        const char* name;
        Road road;
        std::string lastError;
    };
    const Case cases[] = {
        {"a login while an earlier attempt is unconfirmed", Road::loginWithPending,
            "上一次登录结果仍待确认，请稍后重试：服务暂时不可用。"},
        {"a login that must first make an anonymous identity", Road::loginWithoutIdentity,
            "建立此电脑匿名身份失败，暂时不能完成登录：服务暂时不可用。"},
        {"a logout while a credential change is unconfirmed", Road::logoutWithPending,
            "身份切换结果仍待确认，暂时不能退出：服务暂时不可用。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        start();
        service.addLoginCode("code-1", "judy");
        switch (c.road) {
        case Road::loginWithPending:
        case Road::logoutWithPending:
            stagePendingCredential();
            // Settling it registers the device with the candidate: the service is down.
            service.failNext(Service::registerDevicePath, {});
            break;
        case Road::loginWithoutIdentity:
            awaitTask(feed().logoutCurrentAccount());
            ASSERT_FALSE(probe().credential());
            service.failNext(Service::anonymousSessionPath, {});
            break;
        }
        const ZentroviaSessionState before = *feed().sessionState();
        service.http().clearLog();
        const PlaybackSnapshot shown = awaitTask(
            c.road == Road::logoutWithPending ? feed().logoutCurrentAccount() : feed().authenticate("code-1", false));
        EXPECT_EQ(shown.lastError, c.lastError);
        EXPECT_EQ(service.http().requests(Service::authCallbackPath).size(), 0U);
        EXPECT_EQ(service.http().requests(Service::logoutPath).size(), 0U);
        EXPECT_EQ(feed().sessionState()->sessionID, before.sessionID);
        EXPECT_FALSE(probe().identityTransitionSessionID());
        if (c.road != Road::loginWithoutIdentity) {
            // Nothing was cleared: the identity and its word stay.
            EXPECT_EQ(feed().sessionState()->credentialSlot, before.credentialSlot);
            EXPECT_TRUE(shown.display);
        }
    }
}

TEST_F(WordFeedStatusTextRoadsTest, ALoginWhoseSynchronisationFailsKeepsAWordAnotherStepFetched)
{
    start();
    service.addLoginCode("code-2", "kim");
    // The device registration after the committed login is held and then fails; meanwhile an
    // advance of the new session fetches its first batch.
    service.failNext(Service::registerDevicePath, {});
    const auto gate = service.holdNext(Service::registerDevicePath);
    auto login = feed().authenticate("code-2", false);
    ASSERT_TRUE(gate->waitUntilHolding());
    const PlaybackSnapshot advanced = awaitTask(feed().nextWord(false));
    ASSERT_TRUE(advanced.display) << advanced.lastError;
    gate->open();
    const PlaybackSnapshot shown = awaitTask(std::move(login));
    EXPECT_EQ(shown.lastError, "账号已登录，暂时使用已有批次：服务暂时不可用。");
    EXPECT_EQ(service.accountOf(*probe().credential()), "kim");
    EXPECT_EQ(shown.currentItemID, advanced.currentItemID);
}

} // namespace
} // namespace tovrin::test
