/*
 * Tests moving through a fetched batch: automatic advance in order or at random, stepping back,
 * manual steps and replaying a recent word. It checks the batch's currentIndex and displayCount,
 * when a new batch is fetched, and what failures leave on screen. Tests build a session with a
 * fetched but unshown batch, then clear the log, so counts of batch requests cover only fetches
 * caused by moves. Positions are read from the session state's kvtBatchState. Separate tests cover
 * write coalescing of the cursor file, and a manual step that waited on the feed's lock while
 * another batch was committed.
 */
#include "FeedTestSupport.h"

#include "storage/KVTLocalCursorFile.h"

#include <QDir>

namespace tovrin::test {
namespace {

class WordFeedNavigationTest : public FeedTest {
protected:
    // An anonymous session with a fetched batch of which nothing is shown yet.
    void startAnonymousWithoutShowing()
    {
        // The probe gets the loaded or newly created state before a fresh anonymous session and
        // its first batch are made from it.
        probe().setState(harness->store->loadOrCreate());
        ASSERT_FALSE(runTask(probe().createFreshAnonymousSession(true, true)).error);
        ASSERT_TRUE(feed().sessionState()->kvtBatchState);
        service.http().clearLog();
    }

    std::string itemShown()
    {
        const auto& batch = *feed().sessionState()->kvtBatchState;
        // Valid only once something is shown: it dereferences currentIndex and uses at(), which
        // throws on an out-of-range index.
        return batch.batchItems.at(static_cast<std::size_t>(*batch.currentIndex)).itemID;
    }
};

// In every row displayCount equals index + 1. For example, size 3: 'N' shows index 0 with count 1,
// then 'P' wraps to index 2 with count 3, and the next 'N' from the last item fetches batch 2 at
// index 0 with count 1.
TEST_F(WordFeedNavigationTest, IndexSequencesFollowTheMovesAndFetchOnlyWhenTheBatchIsUsedUp)
{
    // N: automatic advance in order, R: at random, P: step back, M: manual step forward.
    struct Move {
        char move;
        std::int64_t index;
        std::int64_t displayCount;
        // The batch shown is the n-th fetched (1 = the first).
        int batch;
    };
    struct Case {
        const char* name;
        int size;
        std::vector<Move> steps;
    };
    const Case cases[] = {
        {"in order, then a fetch", 5,
            {{'N', 0, 1, 1}, {'N', 1, 2, 1}, {'N', 2, 3, 1}, {'N', 3, 4, 1}, {'N', 4, 5, 1}, {'N', 0, 1, 2}}},
        {"a step back lowers the count", 4,
            {{'N', 0, 1, 1}, {'N', 1, 2, 1}, {'N', 2, 3, 1}, {'N', 3, 4, 1}, {'P', 2, 3, 1}, {'N', 3, 4, 1},
                {'N', 0, 1, 2}}},
        {"a step back from the first item", 3, {{'N', 0, 1, 1}, {'P', 2, 3, 1}, {'N', 0, 1, 2}}},
        {"manual steps, and at the last item a fetch", 3,
            {{'N', 0, 1, 1}, {'M', 1, 2, 1}, {'M', 2, 3, 1}, {'M', 0, 1, 2}}},
        {"manual at the last item after a step back", 3, {{'N', 0, 1, 1}, {'P', 2, 3, 1}, {'M', 0, 1, 2}}},
        {"a step back before anything was shown", 3, {{'P', -1, 0, 1}, {'N', 0, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        service.setBatchSize(c.size);
        startAnonymousWithoutShowing();
        // The list starts with the first batch's request ID and grows only when the ID changes, so
        // its size is the number of the batch shown.
        std::vector<std::string> batchIDs{*feed().sessionState()->kvtBatchState->batchRequestID};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Move& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " " + step.move);
            PlaybackSnapshot shown;
            switch (step.move) {
            case 'N':
                shown = awaitTask(feed().nextWord(false));
                break;
            case 'P':
                shown = awaitTask(feed().previousWord());
                break;
            case 'M':
                shown = awaitTask(feed().nextWordManually());
                break;
            }
            const auto& batch = *feed().sessionState()->kvtBatchState;
            if (batchIDs.back() != *batch.batchRequestID) {
                batchIDs.push_back(*batch.batchRequestID);
            }
            EXPECT_EQ(static_cast<int>(batchIDs.size()), step.batch);
            // An unset index is read as -1, matching the row where stepping back before anything
            // was shown leaves nothing selected.
            EXPECT_EQ(batch.currentIndex.value_or(-1), step.index);
            EXPECT_EQ(batch.displayCount, step.displayCount);
            if (step.index >= 0) {
                EXPECT_EQ(shown.currentItemID, itemShown());
                ASSERT_TRUE(shown.display);
            }
            EXPECT_EQ(shown.lastError, "");
        }
        // The first batch was fetched before the log was cleared, so the fetches sent equal the
        // final batch number minus one.
        EXPECT_EQ(requestsTo(batchPath), static_cast<std::size_t>(c.steps.back().batch - 1));
    }
}

// In random order, displayCount counts shown words 1, 2, 3 within one batch. Only the fourth
// advance fetches, changing the batch request ID.
TEST_F(WordFeedNavigationTest, RandomOrderShowsAsManyWordsAsTheBatchHoldsBeforeAFetch)
{
    service.setBatchSize(3);
    startAnonymousWithoutShowing();
    const auto first = feed().sessionState()->kvtBatchState->batchRequestID;
    for (int i = 1; i <= 3; ++i) {
        const auto shown = awaitTask(feed().nextWord(true));
        ASSERT_TRUE(shown.display);
        EXPECT_EQ(feed().sessionState()->kvtBatchState->batchRequestID, first);
        EXPECT_EQ(feed().sessionState()->kvtBatchState->displayCount, i);
    }
    EXPECT_EQ(requestsTo(batchPath), 0u);
    awaitTask(feed().nextWord(true));
    EXPECT_NE(feed().sessionState()->kvtBatchState->batchRequestID, first);
    EXPECT_EQ(requestsTo(batchPath), 1u);
}

// A failed fetch of the next batch keeps the last word and marks no retry. Only when no usable
// batch remains and the bootstrap fetch fails is there no word and a retry offered.
TEST_F(WordFeedNavigationTest, FailedFetchesKeepTheWordAndOnlyABootstrapFailureMarksARetry)
{
    service.setBatchSize(2);
    startAnonymousWithoutShowing();
    awaitTask(feed().nextWord(false));
    awaitTask(feed().nextWord(false));
    // With batch size 2, two advances reach the last item, so the next advance needs a fetch.
    const std::string last = itemShown();

    // The next batch fails: the word stays, the marks are not touched.
    service.failNext(batchPath, ServiceFault{});
    auto shown = awaitTask(feed().nextWord(false));
    EXPECT_EQ(shown.currentItemID, last);
    EXPECT_EQ(shown.lastError, "下一批澄屿内容获取失败，继续保留当前内容：服务暂时不可用。");
    EXPECT_FALSE(probe().learningRetryNeeded());
    // A manual step at the last item fails the same way.
    service.failNext(batchPath, ServiceFault{});
    shown = awaitTask(feed().nextWordManually());
    EXPECT_EQ(shown.currentItemID, last);
    // A manual step gives an error with the same prefix as the failed automatic advance.
    EXPECT_EQ(shown.lastError.rfind("下一批澄屿内容获取失败，继续保留当前内容：", 0), 0u);

    // No usable batch and the bootstrap answered 503: no word, and a retry is marked.
    awaitTask(probe().isolateIneligibleKVTBatch(true));
    service.failNext(batchPath, ServiceFault{});
    shown = awaitTask(feed().nextWord(false));
    EXPECT_FALSE(shown.display);
    EXPECT_EQ(shown.lastError, "暂时无法取得澄屿学习内容：服务暂时不可用。");
    EXPECT_TRUE(probe().learningRetryNeeded());
    EXPECT_TRUE(shown.canRetryLearning);
}

// Without initialize there is no session, so moves send nothing and no retry is offered.
TEST_F(WordFeedNavigationTest, BeforeStartUpThereIsNothingToMove)
{
    const auto shown = awaitTask(feed().nextWord(false));
    EXPECT_FALSE(shown.display);
    EXPECT_EQ(shown.lastError, "会话尚未初始化。");
    EXPECT_EQ(shown.libraryTitle, "等待服务器内容");
    EXPECT_FALSE(shown.canRetryLearning);
    EXPECT_EQ(service.http().requestCount(), 0u);
}

// A batch of zero items shows nothing, and advancing does not try to fetch another.
TEST_F(WordFeedNavigationTest, AnEmptyBatchAnswersNoWordWithoutARequest)
{
    service.setBatchSize(0);
    startAnonymousWithoutShowing();
    const auto shown = awaitTask(feed().nextWord(false));
    EXPECT_FALSE(shown.display);
    EXPECT_EQ(service.http().requestCount(), 0u);
}

// The manual step is created while the test holds the feed's lock, and the state is replaced
// before the lock is released. The step then applies to the replaced state as it stands and shows
// itemID(3).
TEST_F(WordFeedNavigationTest, AManualStepThatWaitedWhileTheBatchWasReplacedMovesNothing)
{
    service.setBatchSize(3);
    startAnonymousWithoutShowing();
    awaitTask(feed().nextWord(false));

    auto lock = awaitTask(probe().holdLock());
    auto manual = feed().nextWordManually();
    // A scope change commits another batch while the step waits for the lock.
    auto replaced = *feed().sessionState();
    replaced.kvtBatchState = replaced.kvtBatchState->moving(2, 3);
    replaced.kvtBatchState->batchRequestID = "8b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e";
    probe().setState(replaced);
    lock.unlock();
    const auto shown = awaitTask(std::move(manual));
    // The state equals the replacement exactly, so the waiting step neither advanced nor fetched.
    EXPECT_EQ(feed().sessionState(), replaced);
    EXPECT_EQ(shown.currentItemID, itemID(3));
}

// With 500 items, 201 shown words never reach the end, so no request is sent and the session file
// is never rewritten. Cursor writes queued while file writes are gated collapse to one or two.
TEST_F(WordFeedNavigationTest, TwoHundredAdvancesSendNothingWriteNoSessionFileAndCoalesceCursorWrites)
{
    service.setBatchSize(500);
    startAnonymousWithoutShowing();
    awaitTask(feed().nextWord(false));
    auto& cursorWriter = *harness->store->cursorFile();
    // Syncing on the cursor queue with an empty job waits until earlier writes are done, so the
    // counts taken next are settled.
    cursorWriter.queue().sync([] {});
    const int sessionWrites = harness->files->sessionFileWrites();
    const int cursorWrites = harness->files->writesTo("kvt-cursor.json");

    // While the gate is closed, cursor writes wait, which lets later positions replace earlier
    // ones before anything reaches the file.
    harness->files->closeGate();
    for (int i = 0; i < 200; ++i) {
        awaitTask(feed().nextWord(false));
    }
    EXPECT_EQ(service.http().requestCount(), 0u);
    EXPECT_EQ(harness->files->sessionFileWrites(), sessionWrites);
    harness->files->openGate();
    cursorWriter.queue().sync([] {});
    const int coalesced = harness->files->writesTo("kvt-cursor.json") - cursorWrites;
    EXPECT_GE(coalesced, 1);
    EXPECT_LE(coalesced, 2);

    // The next launch shows the last position, with one request: the registration.
    EXPECT_EQ(itemShown(), itemID(201));
    harness->restart();
    const auto shown = awaitTask(feed().initialize(false));
    EXPECT_EQ(shown.currentItemID, itemID(201));
    // The restart restores the position from the cursor file; the only request is the device
    // registration, with no batch fetch.
    EXPECT_EQ(service.http().requestCount(), 1u);
    EXPECT_EQ(requestsTo(StatefulZentroviaService::registerDevicePath), 1u);
}

// Replaying a recent word asks the service for a batch whose next_item_id is that word. The recent
// list is newest first: after three advances it holds 3, 2, 1. Replaying 2 gives 2, 3, 1 when the
// batch starts at it; when the batch starts at 3, 3 is shown and the list becomes 3, 1.
TEST_F(WordFeedNavigationTest, ReplayingARecentWordAsksForABatchThatStartsAtIt)
{
    // Items are named by their place in the first batch: 1, 2, 3 …
    struct Case {
        const char* name;
        bool startsElsewhere;
        int shownItem;
        std::vector<int> recentAfter;
    };
    const Case cases[] = {
        {"the batch starts at the word", false, 2, {2, 3, 1}},
        {"the batch starts elsewhere", true, 3, {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        service.setBatchSize(5);
        service.setReplayStartsElsewhere(c.startsElsewhere);
        startAnonymousWithoutShowing();
        const auto items = feed().sessionState()->kvtBatchState->batchItems;
        const auto id = [&items](int place) { return items.at(static_cast<std::size_t>(place - 1)).itemID; };
        for (int i = 0; i < 3; ++i) {
            awaitTask(feed().nextWord(false));
        }
        const auto recent = [this] {
            std::vector<std::string> ids;
            for (const auto& entry : probe().recentPlayback().items) {
                ids.push_back(entry.itemID);
            }
            return ids;
        };
        ASSERT_EQ(recent(), (std::vector<std::string>{id(3), id(2), id(1)}));

        const auto shown = awaitTask(feed().replayRecentWord(id(2)));
        EXPECT_EQ(shown.currentItemID, id(c.shownItem));
        std::vector<std::string> expected;
        for (int place : c.recentAfter) {
            expected.push_back(id(place));
        }
        EXPECT_EQ(recent(), expected);
        EXPECT_EQ(*service.http().requests(batchPath).back().json().find("next_item_id")->asString(), id(2));
        // The replay flag is set on the service, so it is reset to its default before the next
        // case.
        service.setReplayStartsElsewhere(false);
    }
}

// Replays refused by the feed, or failed at the service, leave the state and the recent list
// unchanged. A refusal is an invalidResponse error with no request sent; a service failure sends
// exactly one request.
TEST_F(WordFeedNavigationTest, RefusedOrFailedReplaysChangeNothingAndRecordNothing)
{
    service.setBatchSize(5);
    startAnonymousWithoutShowing();
    awaitTask(feed().nextWord(false));
    awaitTask(feed().nextWord(false));
    const auto before = *feed().sessionState();
    const auto recentBefore = probe().recentPlayback();

    struct Case {
        const char* name;
        std::string itemID;
        std::function<void()> arrange;
        std::function<void()> undo;
        bool refused;
    };
    // Item 4 was never shown, so it is not in the recent list; the other cases use item 1, which
    // is.
    const Case cases[] = {
        {"not a recent word", itemID(4), [] {}, [] {}, true},
        {"a login required", itemID(1), [this] { probe().setRequiresUserLogin(true); },
            [this] { probe().setRequiresUserLogin(false); }, true},
        {"an identity change running", itemID(1), [&] { probe().setIdentityTransitionSessionID(before.sessionID); },
            [this] { probe().setIdentityTransitionSessionID(std::nullopt); }, true},
        {"the service fails", itemID(1), [this] { service.failNext(batchPath, ServiceFault{}); }, [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        service.http().clearLog();
        const auto outcome = runTask(feed().replayRecentWord(c.itemID));
        // Undoing before the checks keeps each case's flag from affecting the next case, since all
        // cases share one session.
        c.undo();
        ASSERT_TRUE(outcome.error);
        const auto* refusal = outcome.errorAs<ZentroviaAPIError>();
        EXPECT_EQ(refusal != nullptr && refusal->kind() == ZentroviaAPIError::Kind::invalidResponse, c.refused);
        EXPECT_EQ(service.http().requestCount(), c.refused ? 0u : 1u);
        EXPECT_EQ(feed().sessionState(), before);
        EXPECT_EQ(probe().recentPlayback(), recentBefore);
    }
}

} // namespace
} // namespace tovrin::test
