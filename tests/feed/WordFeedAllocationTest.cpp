/*
 * Tests the feed's allocation mode while a KVT batch is also stored. It covers showing a stored
 * allocation's word, refreshing the allocation on a sync launch, committing next-words answers,
 * and reporting the word on screen. Each test first starts an anonymous session that learns a KVT
 * batch. It then writes an allocation into both the session file and the in-memory state, so the
 * checks can show that allocation paths leave the KVT batch and its recent words unchanged. Table
 * rows delete and recreate the folder and build a fresh harness, so no row sees another's files or
 * keychain items.
 */
#include "FeedTestSupport.h"
#include "WordFeedAccountProbe.h"

#include "fakes/ServicePayloads.h"

namespace tovrin::test {
namespace {

using Service = StatefulZentroviaService;

// Turns a 1-based position into the expected word. It drops the first four characters of that
// item's ID and parses the rest as a number: an ID whose tail after the four-character prefix is
// "503" gives "word503". `at` throws for a position outside 1..size.
std::string wordAt(const ZentroviaAllocation& allocation, std::int64_t position)
{
    return "word"
        + std::to_string(std::stoi(allocation.items.at(static_cast<std::size_t>(position - 1)).itemID.substr(4)));
}

class WordFeedAllocationTest : public FeedTest {
protected:
    WordFeedAccountProbe account() { return WordFeedAccountProbe(feed()); }

    // An anonymous session learning a KVT batch, its first word shown.
    void start()
    {
        const auto first = awaitTask(feed().initialize(false));
        ASSERT_TRUE(first.display) << first.lastError;
        ASSERT_TRUE(feed().sessionState()->kvtBatchState);
    }

    // Stores an allocation of its library in the state (memory and file), as a commit would.
    void store(const std::optional<ZentroviaAllocation>& stored, std::int64_t position, std::int64_t count)
    {
        // Writes the file first and then replaces the in-memory state, so disk and memory hold the
        // same allocation, library, position and count. A null allocation also clears the current
        // library.
        ZentroviaSessionState state = *feed().sessionState();
        state.allocation = stored;
        state.currentLibrary = stored ? std::optional(libraryOf(*stored)) : std::nullopt;
        state.positionInBatch = position;
        state.displayCount = count;
        harness->store->save(state);
        probe().setState(state);
    }

    void answerBootstrap(const std::optional<ZentroviaAllocation>& answer)
    {
        // The bootstrap answer carries the allocation's library with it, or neither.
        service.setBootstrapAnswer(desktopAnswer(answer ? std::optional(libraryOf(*answer)) : std::nullopt, answer));
    }

    // The batch as the KVT path left it, encoded.
    std::string kvtBatchText() { return feed().sessionState()->kvtBatchState->encode().dump(); }
    // Reads the session file named by the active pointer. Both the state and its KVT batch must be
    // present there.
    std::string storedKVTBatchText() { return harness->storedState()->kvtBatchState->encode().dump(); }
};

TEST_F(WordFeedAllocationTest, AStoredAllocationShowsTheWordAtItsPositionOnceAndLeavesTheBatchAlone)
{
    const ZentroviaAllocation five = wordAllocation(5);
    struct Case {
        const char* name;
        std::int64_t position;
        std::int64_t count;
        bool randomOrder;
        bool failWrite;
        // The position shown and stored afterwards; 0 for no word at all.
        std::int64_t shown;
        std::int64_t countAfter;
        std::string lastError;
    };
    // A row with count 0 and an item at its clamped position shows that item, counts 1 and writes
    // once. Positions below 1 are shown as 1 and positions past the end as the last item, so 7 of
    // 5 shows 5. A count above 0 shows the same word with no write.
    const Case cases[] = {
        {"fresh, in order", 1, 0, false, false, 1, 1, ""},
        {"position 0", 0, 0, false, false, 1, 1, ""},
        {"position 7 of 5", 7, 0, false, false, 5, 1, ""},
        {"position 3", 3, 0, false, false, 3, 1, ""},
        {"already shown", 4, 2, false, false, 4, 2, ""},
        {"all shown", 5, 5, false, false, 5, 5, ""},
        // Never written by this client: no item at the position, nothing repaired.
        {"shown count with position 0", 0, 2, false, false, 0, 2, ""},
        {"the write fails", 3, 0, false, true, 3, 0, "播放位置保存失败，仍保留上一位置。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the whole folder and recreates it empty before the harness is rebuilt over it.
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        start();
        store(five, c.position, c.count);
        const std::string batchBefore = kvtBatchText();
        const JSONValue recentBefore = feed().recentPlaybackPayload();
        const int writesBefore = harness->files->sessionFileWrites();
        // The log is cleared here so the zero-request check covers only the call under test.
        service.http().clearLog();
        if (c.failWrite) {
            harness->files->failNextWrites(1);
        }

        const auto shown = awaitTask(account().restoreOrDisplayFirstLegacy(c.randomOrder));
        const ZentroviaSessionState& after = *feed().sessionState();
        if (c.shown == 0) {
            EXPECT_FALSE(shown.display);
            EXPECT_FALSE(shown.currentItemID);
        } else {
            ASSERT_TRUE(shown.display);
            EXPECT_EQ(shown.display->word, wordAt(five, c.shown));
            // The allocation's own item, although a KVT batch is stored and stands on item 1.
            EXPECT_EQ(shown.currentItemID, five.items[static_cast<std::size_t>(c.shown - 1)].itemID);
            EXPECT_TRUE(shown.pathTitles.empty());
            EXPECT_FALSE(shown.libraryItemID);
        }
        EXPECT_EQ(shown.lastError, c.lastError);
        EXPECT_EQ(shown.libraryTitle, "四级词书");
        // With no word the stored position is left as it was (0). Otherwise the shown position is
        // stored, so the clamped rows store 1 or 5.
        EXPECT_EQ(after.positionInBatch, c.shown == 0 ? c.position : c.shown);
        EXPECT_EQ(after.displayCount, c.countAfter);
        // A stored allocation is shown from local state alone, without any request.
        EXPECT_EQ(service.http().requestCount(), 0U);
        // An allocation word is no recent word; the KVT batch's recent words stay.
        EXPECT_EQ(feed().recentPlaybackPayload(), recentBefore);
        EXPECT_FALSE(recentBefore.find("items")->asArray()->empty());
        // The KVT batch is copied unchanged into whatever is written.
        EXPECT_EQ(kvtBatchText(), batchBefore);
        EXPECT_EQ(storedKVTBatchText(), batchBefore);
        const bool advanced = c.count == 0 && c.shown != 0 && !c.failWrite;
        // The refused write is never recorded, because FaultyFileManager logs a path only after a
        // write succeeds. So the failing row's expected 1 is a session-file write that did land.
        EXPECT_EQ(harness->files->sessionFileWrites() - writesBefore, advanced ? 1 : (c.failWrite ? 1 : 0));
        // Only when no write was refused must the file's position and count equal the ones in
        // memory.
        if (!c.failWrite) {
            EXPECT_EQ(harness->storedState()->positionInBatch, after.positionInBatch);
            EXPECT_EQ(harness->storedState()->displayCount, after.displayCount);
        }

        // Asked again, the same word and nothing written.
        const int writesNow = harness->files->sessionFileWrites();
        // Once counted, asking again shows the same word without writing. The failing row is
        // skipped because its count stayed 0.
        const auto again = awaitTask(account().restoreOrDisplayFirstLegacy(c.randomOrder));
        if (!c.failWrite) {
            EXPECT_EQ(again.display, shown.display);
            EXPECT_EQ(harness->files->sessionFileWrites(), writesNow);
        }
    }
}

TEST_F(WordFeedAllocationTest, RandomOrderShowsAnyWordOnceAndCountsIt)
{
    const ZentroviaAllocation five = wordAllocation(5);
    start();
    store(five, 1, 0);
    const auto shown = awaitTask(account().restoreOrDisplayFirstLegacy(true));
    ASSERT_TRUE(shown.display);
    // Random order makes the position unpredictable. The bounds are checked, and the word and item
    // are checked against whichever position was stored.
    const std::int64_t position = feed().sessionState()->positionInBatch;
    ASSERT_GE(position, 1);
    ASSERT_LE(position, 5);
    EXPECT_EQ(shown.display->word, wordAt(five, position));
    EXPECT_EQ(shown.currentItemID, five.items[static_cast<std::size_t>(position - 1)].itemID);
    EXPECT_EQ(feed().sessionState()->displayCount, 1);
}

TEST_F(WordFeedAllocationTest, ASyncLaunchRefreshesTheAllocationAndShowsItsWord)
{
    const ZentroviaAllocation first = wordAllocation(5);
    const ZentroviaAllocation other = wordAllocation(4, 601, 'b');
    ZentroviaAllocation unusable = first;
    // An item count that disagrees with the five items held makes the allocation unusable, as the
    // "broken" answer.
    unusable.itemCount = 9;
    // The failure rows expect this text after a sync-failure prefix.
    const std::string invalid = localizedDescription(std::make_exception_ptr(ZentroviaAPIError::invalidResponse()));

    enum class Answer { nothing, same, another, broken, sameWithoutLibrary };
    struct Case {
        const char* name;
        std::optional<ZentroviaAllocation> stored;
        std::int64_t position;
        std::int64_t count;
        Answer bootstrap;
        // The next-words answer, when a request is expected.
        std::optional<Answer> nextWords;
        std::string word; // empty: no word
        std::int64_t positionAfter;
        std::int64_t countAfter;
        std::string lastError;
    };
    // A different allocation ID restarts at position 1. The same allocation keeps its position and
    // advances the count only when the word was not yet shown (0 becomes 1). An answer without a
    // library keeps the stored library. An empty or unusable answer while an allocation is stored
    // keeps playing it, with an error. With nothing stored, an empty bootstrap leads to one
    // next-words fetch. If that fetch is empty too, no word shows and the count stays 0.
    const Case cases[] = {
        {"new allocation", std::nullopt, 1, 0, Answer::same, std::nullopt, "word501", 1, 1, ""},
        {"same allocation, shown: same word", first, 3, 2, Answer::same, std::nullopt, "word503", 3, 2, ""},
        {"same allocation, not shown: advances", first, 3, 0, Answer::same, std::nullopt, "word503", 3, 1, ""},
        {"another allocation starts at 1", first, 3, 2, Answer::another, std::nullopt, "word601", 1, 1, ""},
        {"the stored library is kept", first, 2, 1, Answer::sameWithoutLibrary, std::nullopt, "word502", 2, 1, ""},
        {"none while one plays", first, 2, 1, Answer::nothing, std::nullopt, "word502", 2, 1,
            "同步失败，继续播放当前批次：" + invalid},
        {"unusable while one plays", first, 2, 0, Answer::broken, std::nullopt, "word502", 2, 1,
            "同步失败，继续播放当前批次：" + invalid},
        {"none, nothing stored: a first one is fetched", std::nullopt, 1, 0, Answer::nothing, Answer::same, "word501",
            1, 1, ""},
        {"none anywhere", std::nullopt, 1, 0, Answer::nothing, Answer::nothing, "", 1, 0,
            "同步失败，当前没有可用批次：" + invalid},
    };
    const auto answer = [&](Answer kind) -> JSONValue {
        switch (kind) {
        case Answer::nothing:
            return desktopAnswer(std::nullopt, std::nullopt);
        case Answer::same:
            return desktopAnswer(libraryOf(first), first);
        case Answer::another:
            return desktopAnswer(libraryOf(other), other);
        case Answer::broken:
            return desktopAnswer(libraryOf(first), unusable);
        case Answer::sameWithoutLibrary:
            return desktopAnswer(std::nullopt, first);
        }
        // Reached only for a value outside the enum.
        return {};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        start();
        store(c.stored, c.position, c.count);
        const std::string batchBefore = kvtBatchText();
        // Read before the refresh, so the bearer checks show the refresh used the existing
        // credential rather than a new one.
        const std::string credential = *probe().credential();
        service.setBootstrapAnswer(answer(c.bootstrap));
        if (c.nextWords) {
            service.setNextWordsAnswer(answer(*c.nextWords));
        }
        service.http().clearLog();

        const auto shown = awaitTask(feed().refreshPlayback(false));
        const ZentroviaSessionState& after = *feed().sessionState();
        if (c.word.empty()) {
            EXPECT_FALSE(shown.display);
        } else {
            ASSERT_TRUE(shown.display);
            EXPECT_EQ(shown.display->word, c.word);
            EXPECT_EQ(
                shown.currentItemID, after.allocation->items[static_cast<std::size_t>(c.positionAfter - 1)].itemID);
        }
        EXPECT_EQ(shown.lastError, c.lastError);
        EXPECT_EQ(after.positionInBatch, c.positionAfter);
        EXPECT_EQ(after.displayCount, c.countAfter);
        // The file must equal memory after an encode/decode round trip, since stored dates keep
        // whole seconds only.
        EXPECT_EQ(harness->storedState(), asStored(after));
        EXPECT_EQ(kvtBatchText(), batchBefore);
        EXPECT_FALSE(shown.requiresUserLogin);

        // Registration, then the bootstrap, each under the session's credential.
        const auto requests = service.http().requests();
        ASSERT_GE(requests.size(), 2U);
        EXPECT_EQ(requests[0].path, Service::registerDevicePath);
        EXPECT_EQ(requests[1].path, Service::bootstrapPath);
        // The bootstrap carries the device ID as its only query parameter.
        EXPECT_EQ(requests[1].query, (std::vector<std::pair<std::string, std::string>>{{"device_id", after.deviceID}}));
        EXPECT_EQ(bearerOf(requests[1]), credential);
        const auto fetches = service.http().requests(Service::nextWordsPath);
        ASSERT_EQ(fetches.size(), c.nextWords ? 1U : 0U);
        if (c.nextWords) {
            // A first allocation is asked for with an empty object.
            EXPECT_EQ(fetches[0].json(), JSONValue(JSONValue::Object{}));
            EXPECT_EQ(bearerOf(fetches[0]), credential);
        }
        // Apart from registration, the bootstrap and at most one next-words fetch, nothing is
        // sent.
        EXPECT_EQ(requests.size(), 2U + fetches.size());
    }
}

TEST_F(WordFeedAllocationTest, ASyncLaunchBeforeStartUpStartsUpAndOneDuringAnIdentityChangeSendsNothing)
{
    // Before start-up: the ordinary start-up with its KVT word.
    answerBootstrap(wordAllocation(3));
    // Before start-up, a sync launch runs the ordinary start-up with its KVT word. It sends no
    // bootstrap and stores no allocation, although one was offered.
    const auto started = awaitTask(feed().refreshPlayback(false));
    ASSERT_TRUE(started.display);
    EXPECT_EQ(started.display->word, "word1");
    EXPECT_EQ(service.http().requests(Service::bootstrapPath).size(), 0U);
    EXPECT_FALSE(feed().sessionState()->allocation);

    // An identity change runs (a pending credential and its mark): the stored word, no request.
    store(wordAllocation(3), 2, 1);
    // The identity change in progress is marked in two places: a pending credential slot in the
    // state and the transition mark naming this session.
    ZentroviaSessionState pending = *feed().sessionState();
    pending.pendingCredentialSlot = makeLowercaseUUID();
    probe().setState(pending);
    probe().setIdentityTransitionSessionID(pending.sessionID);
    service.http().clearLog();
    const auto busy = awaitTask(feed().refreshPlayback(false));
    ASSERT_TRUE(busy.display);
    // The stored allocation's word at position 2 is shown with no request, and the count stays at
    // 1.
    EXPECT_EQ(busy.display->word, "word502");
    EXPECT_EQ(service.http().requestCount(), 0U);
    EXPECT_EQ(feed().sessionState()->displayCount, 1);
}

TEST_F(WordFeedAllocationTest, ARejectedCredentialDuringSyncRecoversWithANewAnonymousSession)
{
    start();
    store(wordAllocation(3), 2, 1);
    const ZentroviaSessionState before = *feed().sessionState();
    // Every credential is now rejected, so the refresh must recover from the rejection.
    service.revokeAll();
    const auto recovered = awaitTask(feed().refreshPlayback(false));
    EXPECT_TRUE(recovered.requiresUserLogin);
    EXPECT_TRUE(recovered.hasCredential);
    EXPECT_NE(feed().sessionState()->sessionID, before.sessionID);
    // Recovery replaces the session and its credential but keeps the device ID.
    EXPECT_EQ(feed().sessionState()->deviceID, before.deviceID);
    EXPECT_TRUE(service.accepts(*probe().credential()));
    // The fresh session has no allocation; it learns a new KVT batch.
    EXPECT_FALSE(feed().sessionState()->allocation);
    ASSERT_TRUE(recovered.display);
}

TEST_F(WordFeedAllocationTest, ANextWordsAnswerIsCommittedOnlyForTheAllocationItWasAskedFor)
{
    const ZentroviaAllocation first = wordAllocation(3);
    const ZentroviaAllocation following = wordAllocation(3, 701, 'c');
    const ZentroviaAllocation replacement = wordAllocation(2, 801, 'd');
    start();
    store(first, 2, 2);

    // The following allocation, asked for by id: the body names exactly that id.
    service.setNextWordsAnswer(desktopAnswer(std::nullopt, following));
    // The allocation ID is named so the service answers with the allocation that follows it.
    awaitTask(account().fetchAndCommitAllocation(first.allocationID));
    const auto fetches = service.http().requests(Service::nextWordsPath);
    ASSERT_EQ(fetches.size(), 1U);
    EXPECT_EQ(fetches[0].json(), JSONValue(JSONValue::Object{{"allocation_id", first.allocationID}}));
    // The answer holds no library, so the stored one (first's) stays. The allocation differs, so
    // position resets to 1 and count to 0.
    EXPECT_EQ(feed().sessionState()->allocation, following);
    // The stored library goes with it; another topology starts from the top.
    EXPECT_EQ(feed().sessionState()->currentLibrary, libraryOf(first));
    EXPECT_EQ(feed().sessionState()->positionInBatch, 1);
    EXPECT_EQ(feed().sessionState()->displayCount, 0);

    // An answer that arrives after the stored allocation was replaced is dropped, silently.
    service.setNextWordsAnswer(desktopAnswer(libraryOf(first), first));
    // The gate holds the next next-words request at the fake until it is opened. Meanwhile the
    // stored allocation is replaced by one whose ID differs from the one the fetch asked with.
    const auto gate = service.holdNext(Service::nextWordsPath);
    auto fetch = account().fetchAndCommitAllocation(following.allocationID);
    ASSERT_TRUE(gate->waitUntilHolding());
    store(replacement, 1, 1);
    gate->open();
    const auto dropped = runTask(std::move(fetch));
    // Dropping a stale answer is not an error, and the replacement stays in place.
    EXPECT_FALSE(dropped.error) << localizedDescriptionOf(dropped.error);
    EXPECT_EQ(feed().sessionState()->allocation, replacement);

    // Without a usable allocation in the answer: invalidResponse, nothing changes.
    service.setNextWordsAnswer(desktopAnswer(libraryOf(first), std::nullopt));
    const auto refused = runTask(account().fetchAndCommitAllocation(replacement.allocationID));
    const auto* error = refused.errorAs<ZentroviaAPIError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse);
    EXPECT_EQ(feed().sessionState()->allocation, replacement);

    // Without a credential nothing is sent.
    ZentroviaSessionState bare = *feed().sessionState();
    // With both the credential slot and the in-memory credential cleared, the fetch fails as
    // credentialRejected before anything is sent.
    bare.credentialSlot.reset();
    probe().setState(bare);
    probe().setCredential(std::nullopt);
    service.http().clearLog();
    const auto anonymous = runTask(account().fetchAndCommitAllocation(std::nullopt));
    ASSERT_NE(anonymous.errorAs<ZentroviaAPIError>(), nullptr);
    EXPECT_EQ(anonymous.errorAs<ZentroviaAPIError>()->kind(), ZentroviaAPIError::Kind::credentialRejected);
    EXPECT_EQ(service.http().requestCount(), 0U);
}

TEST_F(WordFeedAllocationTest, ASnapshotLaunchReportsTheAllocationWordOnScreen)
{
    const ZentroviaAllocation three = wordAllocation(3, 501);
    struct Case {
        const char* name;
        std::int64_t position;
        std::optional<ServiceFault> fault;
        bool revoked;
        bool sent;
        std::string lastError;
    };
    // A default-constructed fault. Its row expects the service-down sync text.
    ServiceFault down;
    // Position 4 of a three-item allocation has no item, so nothing is sent and no word is
    // reported.
    const Case cases[] = {
        {"reported", 2, std::nullopt, false, true, ""},
        {"no item at the position", 4, std::nullopt, false, false, "当前没有可同步的播放位置。"},
        {"service down", 2, down, false, true, "播放位置同步失败：服务暂时不可用。"},
        {"credential rejected", 2, std::nullopt, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        makeHarness({});
        start();
        store(three, c.position, 1);
        const ZentroviaSessionState before = *feed().sessionState();
        if (c.fault) {
            service.failNext(Service::playbackSnapshotPath, *c.fault);
        }
        if (c.revoked) {
            service.revokeAll();
        }
        service.http().clearLog();

        const auto reported = awaitTask(feed().reportCurrentSnapshot());
        const auto sent = service.http().requests(Service::playbackSnapshotPath);
        ASSERT_EQ(sent.size(), c.sent ? 1U : 0U);
        if (c.revoked) {
            // The recovery of a rejected credential: a new anonymous session.
            EXPECT_TRUE(reported.requiresUserLogin);
            EXPECT_NE(feed().sessionState()->sessionID, before.sessionID);
            // A rejected credential replaces the session, so the remaining checks of the old state
            // do not apply.
            continue;
        }
        EXPECT_EQ(reported.lastError, c.lastError);
        if (c.sent) {
            // The body names the allocation, the position, and the item at that position with its
            // source position.
            const JSONValue body = sent[0].json();
            EXPECT_EQ(*body.find("allocation_id")->asString(), three.allocationID);
            EXPECT_EQ(body.find("position_in_batch")->asInteger(), 2);
            EXPECT_EQ(*body.find("item_id")->asString(), three.items[1].itemID);
            EXPECT_EQ(body.find("source_position")->asInteger(), three.items[1].sourcePosition);
            ASSERT_TRUE(reported.display);
            EXPECT_EQ(reported.display->word, "word502");
            EXPECT_EQ(reported.currentItemID, three.items[1].itemID);
        } else {
            EXPECT_FALSE(reported.display);
        }
        // The report changes no position.
        EXPECT_EQ(feed().sessionState()->positionInBatch, c.position);
        // Reporting leaves the position, the count and the allocation unchanged.
        EXPECT_EQ(feed().sessionState()->displayCount, 1);
        EXPECT_EQ(feed().sessionState()->allocation, three);
        if (!c.fault && c.sent) {
            // The sync time moves only when the report was sent and answered without a fault.
            EXPECT_NE(feed().sessionState()->lastSyncedAt, before.lastSyncedAt);
        }
    }
}

} // namespace
} // namespace tovrin::test
