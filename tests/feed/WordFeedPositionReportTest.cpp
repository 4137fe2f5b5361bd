/*
 * Tests how the feed sends an on-demand position report to the progress endpoint. Each test builds
 * a harness through the FeedTest fixture, shows a first word with start(), then drives
 * reportCurrentPositionOnDemand and checks three things: the logged requests, the session state
 * and the cursor file. Gates from holdNext keep a progress request waiting at the service, so a
 * test can act while a report is in flight. A report returns a snapshot only when it clears the
 * identity or the learning content; in every other case shown here it returns nullopt.
 */
#include "FeedTestSupport.h"

#include "storage/KVTLocalCursorFile.h"

#include <QDir>
#include <QFileInfo>

namespace tovrin::test {
namespace {

// The endpoint whose logged requests sequencesSent reads and holdNext or failNext target.
constexpr const char* progressPath = StatefulZentroviaService::progressPath;

// Builds a 36-character UUID-shaped id from a fixed prefix and 1000 + n, so n = 1 ends in "1001".
// Equal n always gives an equal id, which is how the tests repeat a request id.
std::string requestID(int n)
{
    return "3f2c1b0a-9e8d-4c7b-8a69-58473625" + std::to_string(1000 + n);
}

// Fixture whose helpers start a session, send one report and read back the sequences the service
// received.
class WordFeedPositionReportTest : public FeedTest {
protected:
    // A session with its first word shown, and a feed whose watchdog runs fast.
    void start(double watchdogTimeScale = 1.0)
    {
        WordFeedOptions options;
        options.watchdogTimeScale = watchdogTimeScale;
        makeHarness(options);
        const auto first = awaitTask(feed().initialize(false));
        ASSERT_TRUE(first.display) << first.lastError;
        // Clears the start-up traffic, so later counts see only what the test itself caused.
        service.http().clearLog();
    }

    std::optional<PlaybackSnapshot> report(int n)
    {
        return awaitTask(feed().reportCurrentPositionOnDemand(requestID(n)));
    }

    // Lists progress_sequence from each logged progress request, in the order sent. It
    // dereferences without checking, so every such request must carry that field as an integer.
    std::vector<std::int64_t> sequencesSent() const
    {
        std::vector<std::int64_t> sequences;
        for (const auto& request : service.http().requests(progressPath)) {
            sequences.push_back(*request.json().find("progress_sequence")->asInteger());
        }
        return sequences;
    }
};

TEST_F(WordFeedPositionReportTest, AReportTakesItsSequenceFirstAndIsSentOncePerRequestID)
{
    start();
    // The sequence before the report; the report must take exactly the next value.
    const std::int64_t before = feed().sessionState()->kvtBatchState->progressSequence;
    const int sessionWrites = harness->files->sessionFileWrites();
    EXPECT_EQ(report(1), std::nullopt);
    EXPECT_EQ(sequencesSent(), (std::vector<std::int64_t>{before + 1}));
    EXPECT_EQ(feed().sessionState()->kvtBatchState->progressSequence, before + 1);
    // The sequence went to the cursor file, no session file was written.
    EXPECT_EQ(harness->files->sessionFileWrites(), sessionWrites);
    // Waits for the cursor file's queued writes to finish before reading the file back.
    harness->store->cursorFile()->queue().sync([] {});
    EXPECT_EQ(harness->store->cursorFile()->load()->progressSequence, before + 1);
    const auto sent = service.http().requests(progressPath).front().json();
    EXPECT_EQ(*sent.find("report_id")->asString(), requestID(1));
    EXPECT_EQ(*sent.find("current_item_id")->asString(), *feed().currentKVTSnapshot().currentItemID);

    // The same id again: nothing.
    EXPECT_EQ(report(1), std::nullopt);
    // One request in the log proves the repeated id sent nothing.
    EXPECT_EQ(sequencesSent().size(), 1u);
}

TEST_F(WordFeedPositionReportTest, AnIDArrivingWhileBusyIsUsedUp)
{
    start();
    const auto gate = service.holdNext(progressPath);
    auto first = feed().reportCurrentPositionOnDemand(requestID(1));
    ASSERT_TRUE(gate->waitUntilHolding());
    // A second id arriving while the first report is held returns at once and sends nothing.
    EXPECT_EQ(report(2), std::nullopt);
    gate->open();
    EXPECT_EQ(awaitTask(std::move(first)), std::nullopt);
    // Id 2 was used up while the feed was busy, so it stays ignored after the feed is free again;
    // the new id 3 below is sent.
    EXPECT_EQ(report(2), std::nullopt);
    EXPECT_EQ(sequencesSent().size(), 1u);
    EXPECT_EQ(report(3), std::nullopt);
    EXPECT_EQ(sequencesSent().size(), 2u);
}

TEST_F(WordFeedPositionReportTest, TheWatchdogEndsAReportThatGetsNoAnswer)
{
    // 5 s scaled to 100 ms; the answer is held until the test ends.
    start(0.02);
    const auto gate = service.holdNext(progressPath);
    EXPECT_EQ(report(1), std::nullopt);
    // The service still holds the request, so the report ended through the watchdog and not
    // through an answer.
    EXPECT_TRUE(gate->isHolding());
    // No sync operation id remains, so the feed is no longer busy.
    EXPECT_FALSE(probe().positionSyncOperationID());
    // The next report is sent at once, with the next sequence.
    EXPECT_EQ(report(2), std::nullopt);
    const auto sequences = sequencesSent();
    ASSERT_EQ(sequences.size(), 2u);
    // The second report takes the next value, for example 5 then 6, even though the first got no
    // answer.
    EXPECT_EQ(sequences[1], sequences[0] + 1);
}

TEST_F(WordFeedPositionReportTest, ABatchCommittedInFlightCancelsTheReport)
{
    start();
    const auto gate = service.holdNext(progressPath);
    auto first = feed().reportCurrentPositionOnDemand(requestID(1));
    ASSERT_TRUE(gate->waitUntilHolding());
    // Commits a new batch while the first report is still held at the service.
    ASSERT_FALSE(runTask(probe().fetchAndCommitKVTBatch(true)).error);
    // Free again at once: the next request is served while the first still waits.
    EXPECT_FALSE(probe().positionSyncOperationID());
    awaitTask(feed().nextWord(false));
    EXPECT_EQ(report(2), std::nullopt);
    // Two requests went out: the held first one and report 2.
    EXPECT_EQ(sequencesSent().size(), 2u);
    // The cancelled first report ends with nullopt before its request is released.
    EXPECT_EQ(awaitTask(std::move(first)), std::nullopt);
    // Releases the held request so it does not stay waiting after the checks.
    gate->open();
}

TEST_F(WordFeedPositionReportTest, NothingIsReportedWithoutAShownItem)
{
    start();
    // Sets the current batch aside and commits one with no shown item, as the test name requires.
    awaitTask(probe().isolateIneligibleKVTBatch(true));
    ASSERT_FALSE(runTask(probe().fetchAndCommitKVTBatch(true)).error);
    service.http().clearLog();
    const auto before = *feed().sessionState();
    EXPECT_EQ(report(1), std::nullopt);
    EXPECT_EQ(service.http().requestCount(), 0u);
    // No request was sent and the session state is unchanged.
    EXPECT_EQ(feed().sessionState(), before);
}

TEST_F(WordFeedPositionReportTest, BeforeStartUpTheStoredSessionIsReportedAndNothingIsCreated)
{
    // No session on disk: nothing, and no file made.
    EXPECT_EQ(report(1), std::nullopt);
    EXPECT_EQ(service.http().requestCount(), 0u);
    // Reporting before start-up creates nothing under the temporary root.
    EXPECT_TRUE(QDir(root.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_FALSE(feed().sessionState());

    // A stored session with a pending report of an older form and a cursor further on.
    start();
    awaitTask(feed().nextWord(false));
    EXPECT_EQ(report(9), std::nullopt);
    harness->store->cursorFile()->queue().sync([] {});
    auto stored = *feed().sessionState();
    // Rewinds the stored session behind the cursor file: index 0, one display, and a cursor
    // sequence one lower, with a pending report built from this rewound state.
    stored.kvtBatchState->currentIndex = 0;
    stored.kvtBatchState->displayCount = 1;
    stored.kvtBatchState->cursorSequence -= 1;
    stored.kvtBatchState->pendingProgress = pendingReportOf(*stored.kvtBatchState);
    ASSERT_TRUE(stored.kvtBatchState->isUsable());
    harness->store->save(stored);
    // Restarts with only the saved session and cursor file, so the next report has to merge them.
    harness->restart();
    service.http().clearLog();

    EXPECT_EQ(report(2), std::nullopt);
    const auto requests = service.http().requests(progressPath);
    ASSERT_EQ(requests.size(), 1u);
    // One request in total, so the stored pending report was not sent separately.
    EXPECT_EQ(service.http().requestCount(), 1u);
    // The cursor's position was merged in; the stored pending report dropped.
    EXPECT_EQ(*requests[0].json().find("current_index")->asInteger(), 1);
    EXPECT_EQ(*requests[0].json().find("progress_sequence")->asInteger(), 2);
    ASSERT_TRUE(feed().sessionState());
    EXPECT_FALSE(feed().sessionState()->kvtBatchState->pendingProgress);
}

TEST_F(WordFeedPositionReportTest, ARejectedCredentialClearsTheIdentityUnlessAnIdentityChangeRuns)
{
    start();
    const auto before = *feed().sessionState();
    service.revokeAll();

    // An identity change runs while the answer is on its way: the identity stays.
    {
        const auto gate = service.holdNext(progressPath);
        auto reported = feed().reportCurrentPositionOnDemand(requestID(1));
        ASSERT_TRUE(gate->waitUntilHolding());
        // Marks an identity change as running for this session before the rejection arrives.
        probe().setIdentityTransitionSessionID(before.sessionID);
        gate->open();
        EXPECT_EQ(awaitTask(std::move(reported)), std::nullopt);
        // Clears the mark, so the next rejection is handled normally.
        probe().setIdentityTransitionSessionID(std::nullopt);
        EXPECT_EQ(feed().sessionState()->sessionID, before.sessionID);
        EXPECT_TRUE(probe().credential());
    }

    // Without an identity change running, the rejected credential clears the identity and the
    // report returns a snapshot that asks for login.
    const auto cleared = report(2);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared->requiresUserLogin);
    EXPECT_FALSE(cleared->hasCredential);
    EXPECT_EQ(cleared->lastError, "登录已失效，请重新登录。");
    EXPECT_NE(feed().sessionState()->sessionID, before.sessionID);
    EXPECT_FALSE(feed().sessionState()->credentialSlot);
    // The old credential's stored item is gone as well.
    EXPECT_EQ(harness->item(*before.credentialSlot), std::nullopt);
}

TEST_F(WordFeedPositionReportTest, AnAccountRequiredAnswerClearsTheLearningContent)
{
    start();
    const auto before = *feed().sessionState();
    ServiceFault accountRequired;
    accountRequired.status = 403;
    accountRequired.code = "KVT_ACCOUNT_REQUIRED";
    // A 403 with this code makes the feed drop the batch state but keep the credential slot.
    service.failNext(progressPath, accountRequired);
    const auto cleared = report(1);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->lastError, "请先登录 Zentrovia，再选择学习范围。");
    EXPECT_FALSE(feed().sessionState()->kvtBatchState);
    EXPECT_EQ(feed().sessionState()->credentialSlot, before.credentialSlot);

    // Other failures change nothing.
    awaitTask(feed().nextWord(false));
    const auto kept = *feed().sessionState();
    // A default fault stands for any other failure; the report returns nullopt and the session
    // keeps its id.
    service.failNext(progressPath, ServiceFault{});
    EXPECT_EQ(report(2), std::nullopt);
    EXPECT_EQ(feed().sessionState()->sessionID, kept.sessionID);
}

} // namespace
} // namespace tovrin::test
