/*
 * Exercises how the word feed fetches and commits a KVT batch against a fake service, and which
 * answers may change the stored batch state. Every test starts from a feed whose initialize left a
 * word on display, with the HTTP log cleared, and drives fetchAndCommitKVTBatch through probe().
 * Gates from holdNext pause a batch reply until open(), so tests can order overlapping fetches,
 * while failNext queues faults for the next requests. Results are checked against snapshots of
 * batch(), the logged requests and the stored session.
 */
#include "FeedTestSupport.h"

#include <QDir>
#include <QFile>

namespace tovrin::test {
namespace {

// Builds the 409 fault with code KVT_SELECTION_CHANGED that the fetch treats as a scope change;
// the message text is not checked by any test here.
ServiceFault scopeChanged()
{
    ServiceFault fault;
    fault.status = 409;
    fault.code = "KVT_SELECTION_CHANGED";
    fault.message = "学习范围已变化。";
    return fault;
}

class WordFeedBatchTest : public FeedTest {
protected:
    // Runs a full initialize so each test has a displayed word and a committed batch, then clears
    // the log so batchRequestID(0) is the test's own first batch request.
    void SetUp() override
    {
        FeedTest::SetUp();
        const auto first = awaitTask(feed().initialize(false));
        ASSERT_TRUE(first.display) << first.lastError;
        service.http().clearLog();
    }

    // Valid only while the session state holds a kvtBatchState; the account-required test reads
    // the state directly because that answer removes it.
    const KVTBatchState& batch() { return *feed().sessionState()->kvtBatchState; }

    // The request id of the n-th batch request since the log was cleared.
    std::string batchRequestID(std::size_t n)
    {
        // Reads request_id from the JSON body of the n-th logged batch request; at() throws when
        // fewer than n+1 batch requests were logged.
        return *service.http().requests(batchPath).at(n).json().find("request_id")->asString();
    }
};

// Two overlapping fetches run in both reply orders, and in each order the batch must end with the
// request id of log entry 1, the second fetch.
TEST_F(WordFeedBatchTest, OnlyTheNewestOfTwoFetchesCommitsWhicheverAnswerArrivesFirst)
{
    struct Case {
        const char* name;
        bool firstAnswerArrivesFirst;
    };
    const Case cases[] = {{"first answer last", false}, {"first answer first", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.http().clearLog();
        const auto before = batch();

        // The first fetch is paused at the service so the second starts while the first is still
        // in flight.
        const auto firstGate = service.holdNext(batchPath);
        auto first = probe().fetchAndCommitKVTBatch(false);
        ASSERT_TRUE(firstGate->waitUntilHolding());
        std::shared_ptr<AnswerGate> secondGate;
        // When the first answer must arrive first, the second reply is held too, so the first can
        // be released and finished before the second is answered.
        if (c.firstAnswerArrivesFirst) {
            secondGate = service.holdNext(batchPath);
        }
        auto second = probe().fetchAndCommitKVTBatch(false);
        if (c.firstAnswerArrivesFirst) {
            ASSERT_TRUE(secondGate->waitUntilHolding());
            firstGate->open();
            EXPECT_FALSE(runTask(std::move(first)).error);
            // Overtaken already: dropped although it came first.
            EXPECT_EQ(batch(), before);
            secondGate->open();
            EXPECT_FALSE(runTask(std::move(second)).error);
        } else {
            // Here the second fetch commits first, and the late first answer must then not
            // overwrite it.
            EXPECT_FALSE(runTask(std::move(second)).error);
            firstGate->open();
            EXPECT_FALSE(runTask(std::move(first)).error);
        }
        // Exactly two batch requests in both cases, so neither fetch retried.
        ASSERT_EQ(service.http().requests(batchPath).size(), 2u);
        EXPECT_EQ(batch().batchRequestID, batchRequestID(1));
    }
}

// Isolating the batch while a fetch is paused makes that fetch stale: its later answer ends
// without error and leaves the isolated state, which needs a bootstrap and has no items.
TEST_F(WordFeedBatchTest, AnAnswerArrivingAfterTheBatchWasSetAsideIsDropped)
{
    const auto gate = service.holdNext(batchPath);
    auto fetch = probe().fetchAndCommitKVTBatch(false);
    ASSERT_TRUE(gate->waitUntilHolding());
    EXPECT_TRUE(awaitTask(probe().isolateIneligibleKVTBatch(true)));
    const auto isolated = batch();
    gate->open();
    EXPECT_FALSE(runTask(std::move(fetch)).error);
    EXPECT_EQ(batch(), isolated);
    EXPECT_TRUE(batch().requiresBootstrap);
    EXPECT_TRUE(batch().batchItems.empty());
}

// A continuation request (forceBootstrap false) carries selection_revision and gets one bootstrap
// retry after a scope change; a bootstrap request gets none and the 409 reaches the caller.
TEST_F(WordFeedBatchTest, AScopeChangeGetsOneBootstrapRetryAndNeverASecond)
{
    struct Case {
        const char* name;
        bool forceBootstrap;
        int scopeChanges;
        bool commits;
        std::size_t requests;
    };
    const Case cases[] = {
        {"continuation, one change: retried and committed", false, 1, true, 2},
        {"continuation, two changes: one error, no third request", false, 2, false, 2},
        {"bootstrap request: thrown, not retried", true, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.http().clearLog();
        // Queues c.scopeChanges faults in a row; with 2, both the first request and its retry
        // fail, so no third request is sent and the error is returned.
        service.failNext(batchPath, scopeChanged(), c.scopeChanges);
        const auto before = batch();
        const auto outcome = runTask(probe().fetchAndCommitKVTBatch(c.forceBootstrap));
        const auto requests = service.http().requests(batchPath);
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[0].json().find("selection_revision") != nullptr, !c.forceBootstrap);
        if (c.requests > 1) {
            // The retry is a bootstrap request of its own.
            EXPECT_EQ(requests[1].json().find("selection_revision"), nullptr);
            // The retry uses a fresh request id, and that is the id a successful commit records.
            EXPECT_NE(batchRequestID(1), batchRequestID(0));
        }
        if (c.commits) {
            ASSERT_FALSE(outcome.error) << localizedDescriptionOf(outcome.error);
            EXPECT_EQ(batch().batchRequestID, batchRequestID(1));
        } else {
            const auto* error = outcome.errorAs<ZentroviaAPIError>();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->status(), 409);
            // Any failed fetch leaves the batch exactly as it was before the call.
            EXPECT_EQ(batch(), before);
        }
    }
}

// With the service's revision moved to 2, the fetch takes two batch requests and the committed
// batch ends up at revision 2.
TEST_F(WordFeedBatchTest, AMovedScopeOnTheServiceIsFollowedByTheRetry)
{
    service.setSelectionRevision(2);
    ASSERT_FALSE(runTask(probe().fetchAndCommitKVTBatch(false)).error);
    EXPECT_EQ(batch().selectionRevision, 2);
    EXPECT_EQ(service.http().requests(batchPath).size(), 2u);
}

TEST_F(WordFeedBatchTest, AReplayAsksForItsItemWithTheStoredScopeOrBootstrapsWithoutABatch)
{
    const auto stored = batch();
    // With a live batch, asking for item 2 sends next_item_id together with the stored
    // selection_revision and scope_root_item_id, and the answer starts at that item.
    ASSERT_FALSE(runTask(probe().fetchAndCommitKVTBatch(true, itemID(2))).error);
    auto request = service.http().requests(batchPath).back().json();
    // Falls back to an empty string when next_item_id is missing a string value, so the comparison
    // fails instead of dereferencing an empty optional.
    EXPECT_EQ(request.find("next_item_id")->asString() ? *request.find("next_item_id")->asString() : "", itemID(2));
    EXPECT_EQ(request.find("selection_revision")->asInteger(), stored.selectionRevision);
    EXPECT_EQ(*request.find("scope_root_item_id")->asString(), stored.context.scopeRootItemID);
    EXPECT_EQ(batch().batchItems.front().itemID, itemID(2));

    // Isolating clears the batch, so the next fetch has no stored scope to reuse and is sent as a
    // bootstrap without item or revision.
    awaitTask(probe().isolateIneligibleKVTBatch(true));
    ASSERT_FALSE(runTask(probe().fetchAndCommitKVTBatch(false, itemID(2))).error);
    request = service.http().requests(batchPath).back().json();
    EXPECT_EQ(request.find("next_item_id"), nullptr);
    EXPECT_EQ(request.find("selection_revision"), nullptr);
}

// With sequences at 7 and 9 and a learning retry scheduled, a forced fetch of an empty batch must
// keep both sequences, start with no current index and zero displays, clear lastError and the
// retry, and persist the result.
TEST_F(WordFeedBatchTest, ACommittedBatchStartsUnshownAndCarriesTheSequencesOn)
{
    // Sequences of the old batch, raised from the stored ones.
    auto state = *feed().sessionState();
    state.kvtBatchState->progressSequence = 7;
    state.kvtBatchState->cursorSequence = 9;
    probe().setState(state);
    probe().setLearningRetry(true, syncTime());

    // Batch size 0 makes the service answer with no items, which still counts as a usable batch.
    service.setBatchSize(0);
    ASSERT_FALSE(runTask(probe().fetchAndCommitKVTBatch(true)).error);
    EXPECT_TRUE(batch().isUsable());
    EXPECT_TRUE(batch().batchItems.empty());
    EXPECT_FALSE(batch().currentIndex);
    EXPECT_EQ(batch().displayCount, 0);
    EXPECT_EQ(batch().progressSequence, 7);
    EXPECT_EQ(batch().cursorSequence, 9);
    EXPECT_EQ(feed().sessionState()->lastError, "");
    EXPECT_FALSE(probe().learningRetryNeeded());
    EXPECT_FALSE(probe().learningRetryAt());
    EXPECT_EQ(harness->storedState(), asStored(feed().sessionState()));
}

// One failing file write makes the commit fail with a FileError, and the in-memory session must
// equal the snapshot taken before.
TEST_F(WordFeedBatchTest, AFailedSessionWriteLeavesTheStateAsItWas)
{
    const auto before = *feed().sessionState();
    harness->files->failNextWrites(1);
    const auto outcome = runTask(probe().fetchAndCommitKVTBatch(false));
    EXPECT_NE(outcome.errorAs<FileError>(), nullptr);
    EXPECT_EQ(feed().sessionState(), before);
}

TEST_F(WordFeedBatchTest, OvertakenOrCancelledFetchesEndSilently)
{
    // A cancelled fetch: its reply is aborted, nothing is committed, nothing thrown.
    {
        const auto before = batch();
        const auto gate = service.holdNext(batchPath);
        const CancelToken cancel;
        // The token goes to the fetch, so cancelling while the reply is held ends the fetch
        // without error and without a commit.
        auto fetch = probe().fetchAndCommitKVTBatch(false, std::nullopt, cancel);
        ASSERT_TRUE(gate->waitUntilHolding());
        cancel.cancel();
        EXPECT_FALSE(runTask(std::move(fetch)).error);
        EXPECT_EQ(batch(), before);
        // Releases the held reply after the fetch has ended, so nothing stays paused for the next
        // block.
        gate->open();
    }
    // An error of a fetch that a newer one overtook is dropped.
    {
        // The fault and the hold both apply to the next batch request, the failing fetch's; the
        // overtaking fetch then gets a normal answer.
        service.failNext(batchPath, ServiceFault{});
        const auto gate = service.holdNext(batchPath);
        auto failing = probe().fetchAndCommitKVTBatch(false);
        ASSERT_TRUE(gate->waitUntilHolding());
        EXPECT_FALSE(runTask(probe().fetchAndCommitKVTBatch(false)).error);
        gate->open();
        EXPECT_FALSE(runTask(std::move(failing)).error);
    }
    // The same error of a current fetch is thrown.
    service.failNext(batchPath, ServiceFault{});
    const auto outcome = runTask(probe().fetchAndCommitKVTBatch(false));
    const auto* error = outcome.errorAs<ZentroviaAPIError>();
    ASSERT_NE(error, nullptr);
    // A default ServiceFault surfaces as status 503.
    EXPECT_EQ(error->status(), 503);
}

TEST_F(WordFeedBatchTest, WithoutACredentialNothingIsSent)
{
    // Both the in-memory credential and the stored credential slot are removed, so the fetch must
    // fail as credentialRejected before any HTTP request is logged.
    probe().setCredential(std::nullopt);
    auto state = *feed().sessionState();
    state.credentialSlot.reset();
    probe().setState(state);
    const auto outcome = runTask(probe().fetchAndCommitKVTBatch(false));
    const auto* error = outcome.errorAs<ZentroviaAPIError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::credentialRejected);
    EXPECT_EQ(service.http().requestCount(), 0u);
}

TEST_F(WordFeedBatchTest, AnAccountRequiredAnswerClearsTheLearningContentOnlyForTheCurrentIdentity)
{
    const auto before = *feed().sessionState();
    // A stale context: nothing is cleared and nothing written.
    auto stale = *probe().activeRequestContext();
    // A 64-character credential that does not match the active one makes the context stale.
    stale.credential = std::string(64, 'f');
    const int writes = harness->files->sessionFileWrites();
    EXPECT_FALSE(awaitTask(probe().clearKVTState("消息", stale)));
    EXPECT_EQ(feed().sessionState(), before);
    EXPECT_EQ(harness->files->sessionFileWrites(), writes);

    // A 403 KVT_ACCOUNT_REQUIRED answer to a refresh replaces the session: new session id, same
    // device and credential slot, no batch, a login message, no pending retry, and the old session
    // file deleted.
    ServiceFault accountRequired;
    accountRequired.status = 403;
    accountRequired.code = "KVT_ACCOUNT_REQUIRED";
    service.failNext(batchPath, accountRequired);
    probe().setLearningRetry(true, syncTime());
    // The refresh ends without error although the service refused the batch.
    ASSERT_FALSE(runTask(probe().refreshKVTBatch(false)).error);
    const auto& after = *feed().sessionState();
    EXPECT_NE(after.sessionID, before.sessionID);
    EXPECT_EQ(after.deviceID, before.deviceID);
    EXPECT_EQ(after.credentialSlot, before.credentialSlot);
    EXPECT_FALSE(after.kvtBatchState);
    EXPECT_EQ(after.lastError, "请先登录 Zentrovia，再从工作台选择学习范围。");
    EXPECT_FALSE(probe().learningRetryNeeded());
    EXPECT_EQ(harness->storedState(), asStored(after));
    EXPECT_FALSE(
        QFile::exists(harness->store->sessionsURL() + "/" + QString::fromStdString(before.sessionID) + ".json"));
}

} // namespace
} // namespace tovrin::test
