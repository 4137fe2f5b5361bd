/*
 * Tests how replacing the word feed's in-memory session state drives its side effects. A table of
 * before/after pairs checks recent words, cancelled position reports and the cursor writer's
 * context. Playback snapshots are built from a state and the feed's flags, and the test checks
 * what they show and whether they record the word. A stored state is adopted against the cursor
 * file on disk, and a status message must stay in memory when its save fails. The probe writes the
 * feed's internals directly, and the fixture's cursorWriterAccepts asks the real writer whether it
 * takes a cursor of a given session and batch.
 */
#include "FeedTestSupport.h"

#include "model/ItemDisplayMapper.h"
#include "storage/KVTLocalCursorFile.h"

#include <QFileInfo>

namespace tovrin::test {
namespace {

// Fixed identifiers that change one field of shownSession at a time in the cases below.
const std::string kSlot = "5c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5";
const std::string kOtherSlot = "6d2e3f4a-5b6c-4d7e-8f90-a1b2c3d4e5f6";
const std::string kOtherSession = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// A signed-in session standing on the second of three words.
ZentroviaSessionState shownSession()
{
    ZentroviaSessionState state;
    state.sessionID = kSessionID;
    state.deviceID = kDeviceID;
    state.credentialSlot = kSlot;
    // positionInBatch 1 and the batch from shownState together stand on the second of its three
    // words.
    state.kvtBatchState = shownState();
    state.positionInBatch = 1;
    return state;
}

class WordFeedStateTest : public FeedTest {
protected:
    // Whether the cursor writer takes a cursor of this state's session and batch now.
    bool cursorWriterAccepts(const ZentroviaSessionState& state)
    {
        // An absent or unusable batch cannot yield a cursor, so the writer is not touched and the
        // answer is false.
        if (!state.kvtBatchState || !state.kvtBatchState->isUsable()) {
            return false;
        }
        // moving returns an optional moved copy of the batch; when it gives none, there is no
        // cursor to offer.
        auto moved = state.kvtBatchState->moving(0, 1);
        if (!moved) {
            return false;
        }
        // Far ahead of anything written before.
        moved->cursorSequence += 1000;
        const auto cursor = moved->localCursor(state.sessionID, state.deviceID, probe().serviceOrigin());
        if (!cursor) {
            return false;
        }
        auto& writer = *harness->store->cursorFile();
        // The cursor counts as taken when the file loads back exactly the cursor just enqueued.
        writer.enqueue(*cursor);
        return writer.load() == cursor;
    }
};

TEST_F(WordFeedStateTest, ReplacingTheStateKeepsRecentWordsCancelsReportsAndMovesTheCursorContext)
{
    // Builds shownSession and applies one change to it, so each case differs from the base by that
    // change alone.
    const auto with = [](auto change) {
        ZentroviaSessionState state = shownSession();
        change(state);
        return state;
    };
    struct Case {
        const char* name;
        std::optional<ZentroviaSessionState> before;
        std::optional<ZentroviaSessionState> after;
        bool keepsRecentWords;
        bool cancelsReport;
    };
    // Recent words survive only a move inside the same batch and a new batch of the same revision.
    // The report is cancelled when the identity changes, when the batch is set aside or when the
    // state is dropped.
    const Case cases[] = {
        {"first state", std::nullopt, shownSession(), false, false},
        {"a move in the same batch", shownSession(),
            with([](ZentroviaSessionState& s) { s.kvtBatchState = s.kvtBatchState->moving(2, 3); }), true, false},
        {"same batch no longer usable", shownSession(),
            with([](ZentroviaSessionState& s) { s.kvtBatchState->displayCount = 7; }), false, false},
        {"batch set aside", shownSession(),
            with([](ZentroviaSessionState& s) { s = s.isolatingIneligibleKVTBatch(std::nullopt, true); }), false, true},
        {"new session", shownSession(), with([](ZentroviaSessionState& s) { s.sessionID = kOtherSession; }), false,
            true},
        {"new credential slot", shownSession(), with([](ZentroviaSessionState& s) { s.credentialSlot = kOtherSlot; }),
            false, true},
        {"pending slot appears", shownSession(),
            with([](ZentroviaSessionState& s) { s.pendingCredentialSlot = kOtherSlot; }), false, true},
        {"new scope revision, same batch request", shownSession(),
            with([](ZentroviaSessionState& s) { s.kvtBatchState->selectionRevision = 4; }), false, false},
        {"new batch of the same revision", shownSession(), with([](ZentroviaSessionState& s) {
             // A new batch request with no current index and zero displays, leaving the selection
             // revision unchanged.
             s.kvtBatchState->batchRequestID = "8b7c6d5e-4f3a-4b2c-9d1e-0f1a2b3c4d5e";
             s.kvtBatchState->currentIndex.reset();
             s.kvtBatchState->displayCount = 0;
         }),
            true, true},
        {"no batch on either side", with([](ZentroviaSessionState& s) { s.kvtBatchState.reset(); }),
            with([](ZentroviaSessionState& s) { s.kvtBatchState.reset(); }), false, false},
        {"state dropped", shownSession(), std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case installs its before state, one recent word and a live report operation, so
        // that replacing the state shows what each of them keeps.
        probe().setState(c.before);
        probe().recentPlayback().record(itemID(1), "word1", "", "meaning");
        const CancelToken report;
        probe().setPositionSyncOperation(report, "report-operation");

        probe().setState(c.after);

        EXPECT_EQ(probe().recentPlayback().items.empty(), !c.keepsRecentWords);
        EXPECT_EQ(report.isCancelled(), c.cancelsReport);
        // A cancelled report also clears both the stored operation ID and the operation.
        EXPECT_EQ(probe().positionSyncOperationID().has_value(), !c.cancelsReport);
        EXPECT_EQ(probe().positionSyncOperation().has_value(), !c.cancelsReport);
        EXPECT_EQ(feed().sessionState(), c.after);
        // The cursor writer follows every new state: its cursors are taken, others are not.
        if (c.after) {
            // After any replacement, the writer takes cursors of the new state exactly when that
            // state has a usable batch.
            EXPECT_EQ(cursorWriterAccepts(*c.after), c.after->kvtBatchState && c.after->kvtBatchState->isUsable());
        }
        // When the old state had a usable batch and the state was dropped or its session or batch
        // request changed, the writer must refuse cursors of the old state.
        if (c.before && c.before->kvtBatchState && c.before->kvtBatchState->isUsable()
            && (!c.after || c.after->sessionID != c.before->sessionID
                || c.after->kvtBatchState->batchRequestID != c.before->kvtBatchState->batchRequestID)) {
            EXPECT_FALSE(cursorWriterAccepts(*c.before));
        }
        // Clears the report operation, so the next case starts without one.
        probe().setPositionSyncOperation(std::nullopt, std::nullopt);
    }
}

TEST_F(WordFeedStateTest, SnapshotsDescribeTheStateAndNoteOnlySettledWords)
{
    // The card passed to snapshot, mapped from word item 2, the word shownSession stands on.
    const WordDisplay shown = ItemDisplayMapper::display(wordItem(2));
    const auto with = [](auto change) {
        ZentroviaSessionState state = shownSession();
        change(state);
        return state;
    };
    struct Case {
        const char* name;
        std::optional<ZentroviaSessionState> state;
        bool credential = true;
        bool display = true;
        bool retryNeeded = false;
        bool loginRequired = false;
        bool identityChange = false;
        // Expected:
        bool showsDisplay = true;
        // The defaults describe a settled word with a credential: the card shown, item 2 current,
        // the waiting library title, the root library and one recorded word.
        std::optional<std::string> currentItemID = itemID(2);
        std::string libraryTitle = "等待服务器内容";
        std::optional<std::string> libraryItemID = kRootID;
        bool canRetry = false;
        bool records = true;
    };
    ZentroviaItem library;
    library.itemID = itemID(500);
    library.itemType = "library";
    library.title = "四级词汇";
    const Case cases[] = {
        {.name = "no state",
            .state = std::nullopt,
            .currentItemID = std::nullopt,
            .libraryItemID = std::nullopt,
            .records = false},
        {.name = "no state, retry needed, no card",
            .state = std::nullopt,
            .display = false,
            .retryNeeded = true,
            .showsDisplay = false,
            .currentItemID = std::nullopt,
            .libraryItemID = std::nullopt,
            .canRetry = true,
            .records = false},
        {.name = "settled word", .state = shownSession()},
        {.name = "library title",
            .state = with([&](ZentroviaSessionState& s) { s.currentLibrary = library; }),
            .libraryTitle = "四级词汇"},
        {.name = "unusable batch",
            .state = with([](ZentroviaSessionState& s) { s.kvtBatchState->displayCount = 9; }),
            .showsDisplay = false,
            .currentItemID = std::nullopt,
            .libraryItemID = std::nullopt,
            .records = false},
        {.name = "pending slot",
            .state = with([](ZentroviaSessionState& s) { s.pendingCredentialSlot = kOtherSlot; }),
            .records = false},
        {.name = "identity change running", .state = shownSession(), .identityChange = true, .records = false},
        {.name = "login required", .state = shownSession(), .loginRequired = true, .records = false},
        {.name = "no credential", .state = shownSession(), .credential = false, .records = false},
        {.name = "no card given", .state = shownSession(), .display = false, .showsDisplay = false, .records = false},
        {.name = "retry needed with a card", .state = shownSession(), .retryNeeded = true, .canRetry = false},
        {.name = "retry needed without a card",
            .state = shownSession(),
            .display = false,
            .retryNeeded = true,
            .showsDisplay = false,
            .canRetry = true,
            .records = false},
        {.name = "retry needed, login required",
            .state = shownSession(),
            .display = false,
            .retryNeeded = true,
            .loginRequired = true,
            .showsDisplay = false,
            .canRetry = false,
            .records = false},
        {.name = "word item without a type", .state = with([](ZentroviaSessionState& s) {
             for (auto& item : s.kvtBatchState->batchItems) {
                 item.itemType.reset();
             }
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness->restart();
        probe().setState(c.state);
        // A credential of 64 'a' characters or none, as the case asks.
        probe().setCredential(c.credential ? std::optional<std::string>(std::string(64, 'a')) : std::nullopt);
        probe().setLearningRetry(c.retryNeeded, std::nullopt);
        probe().setRequiresUserLogin(c.loginRequired);
        probe().setLocalExperienceAvailable(true);
        if (c.identityChange) {
            probe().setIdentityTransitionSessionID(kSessionID);
        }

        // The snapshot receives the card only when the case gives one.
        const PlaybackSnapshot snapshot = probe().snapshot(c.display ? std::optional(shown) : std::nullopt);
        EXPECT_EQ(snapshot.display.has_value(), c.showsDisplay);
        EXPECT_EQ(snapshot.currentItemID, c.currentItemID);
        // A credential counts only together with a state.
        EXPECT_EQ(snapshot.hasCredential, c.state && c.credential);
        EXPECT_EQ(snapshot.requiresUserLogin, c.loginRequired);
        EXPECT_EQ(snapshot.libraryTitle, c.libraryTitle);
        EXPECT_EQ(snapshot.libraryItemID, c.libraryItemID);
        EXPECT_EQ(snapshot.canRetryLearning, c.canRetry);
        // The local experience is always allowed through the probe, so the snapshot offers it only
        // when a state exists, no slot is pending and no identity change runs.
        EXPECT_EQ(snapshot.localExperienceAvailable, c.state && !c.state->pendingCredentialSlot && !c.identityChange);
        // A settled word is recorded once, under item 2 with the card's word as its title.
        EXPECT_EQ(probe().recentPlayback().items.size(), c.records ? 1u : 0u);
        if (c.records) {
            EXPECT_EQ(probe().recentPlayback().items.front().itemID, itemID(2));
            EXPECT_EQ(probe().recentPlayback().items.front().title, shown.word);
        }
    }
}

TEST_F(WordFeedStateTest, AnAdoptedStateLosesItsStoredReportAndTakesItsOwnCursorOnly)
{
    ZentroviaSessionState stored = shownSession();
    // Gives the stored batch a pending report, which adoption must drop in every case.
    stored.kvtBatchState->pendingProgress = pendingReportOf(*stored.kvtBatchState);

    // Without a cursor file the stored pending report is still dropped.
    ZentroviaSessionState adopted = probe().restoringLocalCursor(stored);
    EXPECT_FALSE(adopted.kvtBatchState->pendingProgress);
    EXPECT_EQ(adopted.kvtBatchState->currentIndex, 1);

    struct Case {
        const char* name;
        std::string sessionID;
        std::string serviceOrigin;
        bool merged;
    };
    const Case cases[] = {
        {"this session and service", kSessionID, probe().serviceOrigin(), true},
        {"another session", kOtherSession, probe().serviceOrigin(), false},
        {"another service", kSessionID, "https://other.zentrovia.example/api", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A cursor from moving(2, 3) is written as JSON to the writer's own file. For this session
        // and service, adoption merges it, so index 1 becomes 2 and displayCount 2 becomes 3; a
        // cursor from another session or service leaves 1 and 2.
        auto ahead = stored.kvtBatchState->moving(2, 3);
        ASSERT_TRUE(ahead);
        const auto cursor = ahead->localCursor(c.sessionID, kDeviceID, c.serviceOrigin);
        ASSERT_TRUE(cursor);
        const QString path = harness->store->cursorFile()->fileURL();
        FileManager::standard()->createDirectories(QFileInfo(path).path());
        FileManager::standard()->writeJSON(path, cursor->encode());

        adopted = probe().restoringLocalCursor(stored);
        EXPECT_FALSE(adopted.kvtBatchState->pendingProgress);
        EXPECT_EQ(adopted.kvtBatchState->currentIndex, c.merged ? 2 : 1);
        EXPECT_EQ(adopted.kvtBatchState->displayCount, c.merged ? 3 : 2);
    }
}

TEST_F(WordFeedStateTest, AStatusMessageStaysInMemoryWhenItsWriteFails)
{
    // Without a state nothing happens.
    awaitTask(probe().recordError("消息：", std::nullopt));
    EXPECT_FALSE(feed().sessionState());

    ZentroviaSessionState state = shownSession();
    // Saving the state and its active pointer lets storedState read back what recordError writes.
    harness->store->save(state);
    harness->store->writeActivePointer(state.sessionID);
    probe().setState(state);

    // An error recorded with a time, one hour after syncTime, also moves lastSyncedAt on disk.
    const Date synced = syncTime() + std::chrono::hours(1);
    awaitTask(probe().recordError("第一条：", synced));
    EXPECT_EQ(harness->storedState()->lastError, "第一条：");
    EXPECT_EQ(harness->storedState()->lastSyncedAt, synced);

    // The next file write fails. Memory takes the second message while keeping the first sync
    // time, since no time is passed, and the disk still holds the first message.
    harness->files->failNextWrites(1);
    awaitTask(probe().recordError("第二条：", std::nullopt));
    EXPECT_EQ(feed().sessionState()->lastError, "第二条：");
    EXPECT_EQ(feed().sessionState()->lastSyncedAt, synced);
    EXPECT_EQ(harness->storedState()->lastError, "第一条：");
}

} // namespace
} // namespace tovrin::test
