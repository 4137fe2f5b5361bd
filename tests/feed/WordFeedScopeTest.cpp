/*
 * Tests how the feed records learning failures and when it retries fetching learning content. A
 * table test feeds recordLearningFailure one error per case and checks the retry flag and retry
 * time it leaves. Fixture tests then start a session, make the batch endpoint fail or wait with
 * failNext or holdNext, and check the snapshot the feed returns: whether a word stays, the
 * expected error message, and whether a retry is offered. Other cases cover a scope change started
 * before start-up and one cancelled in flight.
 */
#include "FeedTestSupport.h"

#include "client/TransportError.h"
#include "storage/CredentialStoreError.h"

#include <QDir>

namespace tovrin::test {
namespace {

class WordFeedScopeTest : public FeedTest {
protected:
    // Uses the harness the fixture already built and clears the start-up traffic from the log.
    void start()
    {
        const auto first = awaitTask(feed().initialize(false));
        ASSERT_TRUE(first.display) << first.lastError;
        service.http().clearLog();
    }
};

TEST(LearningFailureTest, OnlyTransientFailuresMarkARetryAndOnlyTheServiceGivesItsTime)
{
    // A fixed time point distinct from syncTime, so a kept service time can be told apart from the
    // primed one.
    const Date later = Date(std::chrono::seconds(1'900'000'000));
    // Builds a service error carrying only a status and an optional retry time.
    const auto server = [](int status, std::optional<Date> retryAt) {
        return std::make_exception_ptr(ZentroviaAPIError::server(status, std::nullopt, "x", std::nullopt, retryAt));
    };
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool retry;
        std::optional<Date> retryAt;
    };
    const Case cases[] = {
        {"429 with a retry time", server(429, later), true, later},
        {"503 without a retry time", server(503, std::nullopt), true, std::nullopt},
        {"408", server(408, std::nullopt), true, std::nullopt},
        {"404", server(404, later), false, later},
        {"time-out", std::make_exception_ptr(TransportError(TransportError::Code::timedOut)), true, std::nullopt},
        {"rejected credential", std::make_exception_ptr(ZentroviaAPIError::credentialRejected()), false, std::nullopt},
        {"locked keyring", std::make_exception_ptr(CredentialStoreError::keychain(4)), false, std::nullopt},
    };
    StatefulZentroviaService service;
    QTemporaryDir root;
    // Plain TEST without the fixture, so it builds its own service, directory and harness; only
    // the probe is used.
    FeedHarness harness(service.baseURL(), root.path(), uniqueKeychainService());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Primes the opposite flag and an unrelated time, so each expectation proves both fields
        // were overwritten; the time-out case, for example, must turn syncTime into nullopt.
        harness.probe().setLearningRetry(!c.retry, syncTime());
        harness.probe().recordLearningFailure(c.error);
        EXPECT_EQ(harness.probe().learningRetryNeeded(), c.retry);
        EXPECT_EQ(harness.probe().learningRetryAt(), c.retryAt);
    }
}

TEST_F(WordFeedScopeTest, ARateLimitedBootstrapMarksARetryWithTheServicesTime)
{
    start();
    awaitTask(probe().isolateIneligibleKVTBatch(true));
    ServiceFault limited;
    limited.status = 429;
    // Asks the client to wait 120 seconds.
    limited.retryAfter = "120";
    service.failNext(batchPath, limited);
    const Date before = std::chrono::system_clock::now();
    auto shown = awaitTask(feed().nextWord(false));
    EXPECT_FALSE(shown.display);
    EXPECT_TRUE(shown.canRetryLearning);
    ASSERT_TRUE(shown.learningRetryAt);
    // Allows one second of slack: if before is T, the retry time must be at least T + 119 s.
    EXPECT_GE(*shown.learningRetryAt, before + std::chrono::seconds(119));
    EXPECT_EQ(shown.lastError, "暂时无法取得澄屿学习内容：读取过于频繁，请稍后继续；已收到的内容仍可使用。");

    // The credential is now refused locally until then: the next attempt sends nothing.
    service.http().clearLog();
    // The retry time has not come, so this attempt sends no request and still offers a retry.
    shown = awaitTask(feed().nextWord(false));
    EXPECT_EQ(service.http().requestCount(), 0u);
    EXPECT_TRUE(shown.canRetryLearning);

    // A 404 is not worth a retry.
    harness->restart();
    awaitTask(feed().initialize(false));
    awaitTask(probe().isolateIneligibleKVTBatch(true));
    ServiceFault missing;
    missing.status = 404;
    service.failNext(batchPath, missing);
    shown = awaitTask(feed().nextWord(false));
    EXPECT_FALSE(shown.display);
    EXPECT_FALSE(shown.canRetryLearning);
    EXPECT_FALSE(probe().learningRetryNeeded());
}

TEST_F(WordFeedScopeTest, TheRetryRunsOnlyWithoutAWordForATransientFailureAndNoLoginRequired)
{
    start();
    struct Case {
        const char* name;
        bool isolated;
        bool retryNeeded;
        bool loginRequired;
        bool retries;
    };
    const Case cases[] = {
        {"a word on screen", false, true, false, false},
        {"a login required", true, true, true, false},
        {"a failure that was not transient", true, false, false, false},
        {"no word, a transient failure", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isolated) {
            awaitTask(probe().isolateIneligibleKVTBatch(true));
        }
        // Sets the flags directly instead of producing a real failure.
        probe().setLearningRetry(c.retryNeeded, std::nullopt);
        probe().setRequiresUserLogin(c.loginRequired);
        service.http().clearLog();
        const auto before = *feed().sessionState();
        const auto shown = awaitTask(feed().retryLearningIfNeeded(false));
        // Resets the login flag so the next case starts without it.
        probe().setRequiresUserLogin(false);
        EXPECT_EQ(service.http().requestCount(), c.retries ? 1u : 0u);
        // A word shows if none was set aside or if the retry fetched one.
        EXPECT_EQ(shown.display.has_value(), !c.isolated || c.retries);
        if (!c.retries) {
            // No retry ran, so the state is unchanged.
            EXPECT_EQ(feed().sessionState(), before);
        } else {
            EXPECT_TRUE(feed().sessionState()->kvtBatchState->isUsable());
            EXPECT_FALSE(probe().learningRetryNeeded());
        }
    }
}

TEST_F(WordFeedScopeTest, AFailedRefreshSaysWhetherTheCurrentBatchRemains)
{
    struct Case {
        const char* name;
        bool replacingWebSelection;
        bool keepsWord;
        std::string message;
    };
    const Case cases[] = {
        {"scope launch: the old batch is set aside", true, false,
            "澄屿同步失败，当前没有可用批次：无法连接 Zentrovia 服务器。"},
        {"synchronise now: the current batch stays", false, true,
            "澄屿同步失败，继续使用当前批次：无法连接 Zentrovia 服务器。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty directory and a new harness.
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        start();
        // The next launch finds no network: the stored word shows.
        harness->restart(false);
        const auto word = awaitTask(feed().initialize(false)).currentItemID;
        ASSERT_TRUE(word);
        // The third argument chooses between a scope launch, which sets the batch aside, and a
        // plain synchronise, which keeps it.
        const auto shown = awaitTask(feed().refreshKVTSelection(true, false, c.replacingWebSelection));
        EXPECT_EQ(shown.display.has_value(), c.keepsWord);
        EXPECT_EQ(shown.currentItemID, c.keepsWord ? word : std::nullopt);
        EXPECT_EQ(shown.lastError, c.message);
        // A retry is offered only when the word was lost.
        EXPECT_EQ(shown.canRetryLearning, !c.keepsWord);
        EXPECT_TRUE(probe().learningRetryNeeded());
    }
}

TEST_F(WordFeedScopeTest, AScopeLaunchBeforeStartUpStartsAndStillFetchesTheNewScope)
{
    // Called before initialize: the feed starts up first and then fetches the new scope.
    const auto shown = awaitTask(feed().refreshKVTSelection(true, false, true));
    ASSERT_TRUE(shown.display) << shown.lastError;
    const auto requests = service.http().requests(batchPath);
    ASSERT_EQ(requests.size(), 2u);
    // Both bootstraps: the start-up's and the scope's own.
    EXPECT_EQ(requests[1].json().find("selection_revision"), nullptr);
    // The committed batch belongs to the second request, not the start-up's.
    EXPECT_EQ(feed().sessionState()->kvtBatchState->batchRequestID, *requests[1].json().find("request_id")->asString());
    EXPECT_EQ(shown.currentItemID, feed().sessionState()->kvtBatchState->batchItems.front().itemID);
}

TEST_F(WordFeedScopeTest, ACancelledScopeChangeAbortsItsFetchAndRecordsNothing)
{
    start();
    const auto before = feed().currentKVTSnapshot();
    const auto gate = service.holdNext(batchPath);
    const CancelToken cancel;
    auto refresh = feed().refreshKVTSelection(true, false, false, cancel);
    ASSERT_TRUE(gate->waitUntilHolding());
    // Cancels while the batch request is still held at the service.
    cancel.cancel();
    const auto shown = awaitTask(std::move(refresh));
    // Releases the held request after the cancelled task has already returned.
    gate->open();
    EXPECT_EQ(shown.currentItemID, before.currentItemID);
    // The cancel leaves no error message and no retry mark.
    EXPECT_EQ(shown.lastError, "");
    EXPECT_FALSE(probe().learningRetryNeeded());
}

} // namespace
} // namespace tovrin::test
