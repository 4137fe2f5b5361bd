/*
 * Tests how the app runtime applies playback snapshots and handles direct user actions. It drives
 * each check through a RuntimeHarness whose speech, windows, alerts and opener record what they
 * were asked to do. A table of cases prepares a fresh harness, applies one snapshot with an
 * optional selection token, and checks only the expectations that case fills in: card, status
 * line, sync state, speech started or stopped, the pause flag and the pending scope-change token.
 * Further tests cover the library and path titles shown with a word, pronunciation failures that
 * pause and raise one alert at a time, manual steps through the real word feed, actions taken
 * before any content, continuing learning, and word lookup.
 */
#include "RuntimeHarness.h"

#include "feed/WordFeedService.h"

namespace tovrin::test {
namespace {

// A card the speech service can speak.
WordDisplay speakable(const std::string& word, bool manual = false)
{
    // The meaning is built from the word ("n. apple" for "apple"), so expected cards made by this
    // same helper compare equal field for field with what the runtime shows.
    WordDisplay card;
    card.word = word;
    card.meaning = "n. " + word;
    card.speechLanguage = "en-US";
    // With manual set, the card asks for manual advance, and the case table expects applying such
    // a new card to pause playback.
    card.prefersManualAdvance = manual;
    return card;
}

PlaybackSnapshot wordSnapshot(const std::string& word, int item, bool manual = false)
{
    PlaybackSnapshot snapshot;
    snapshot.display = speakable(word, manual);
    // Snapshots built with the same number carry the same item id, which lets the "same item
    // again" case re-apply apple as item 1 and expect neither a stop nor a second utterance.
    snapshot.currentItemID = itemID(item);
    snapshot.hasCredential = true;
    snapshot.libraryTitle = "雅思核心";
    snapshot.pathTitles = {"雅思核心", "第一章"};
    // libraryTitle and the two path titles are compared verbatim by
    // AWordsLibraryAndPathAreShownWithIt, so that test depends on these exact values.
    snapshot.libraryItemID = kRootID;
    return snapshot;
}

PlaybackSnapshot emptySnapshot(bool hasCredential, std::string lastError = {})
{
    // There is no card here; in the case table, hasCredential and lastError pick the card: no
    // credential gives WordDisplay::connecting(), a credential without an error gives
    // waitingForContent(), and a credential with an error gives unavailable(error, true).
    PlaybackSnapshot snapshot;
    snapshot.hasCredential = hasCredential;
    snapshot.lastError = std::move(lastError);
    snapshot.libraryTitle = "等待服务器内容";
    return snapshot;
}

// Two distinct selection tokens: the pending setup makes kToken the pending scope change, and
// kOtherToken is a different token that must not settle it.
const std::string kToken = "0b3c1d2e-4f5a-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kOtherToken = "5e4d3c2b-1a09-4f8e-9d7c-6b5a4f3e2d1c";
// Used for the blocked cases; it comes back verbatim as the status line and inside the unavailable
// card.
const std::string kFailure = "暂时无法连接 Zentrovia，当前没有可用批次：服务暂时不可用。";

class AppRuntimeApplyTest : public RuntimeTest { };

TEST_F(AppRuntimeApplyTest, SnapshotsReachTheScreenAsTheRulesSay)
{
    // One row of the table. `before` prepares the harness; the snapshot then goes to apply
    // together with allowPronunciation and selection. Any expectation left empty is skipped in the
    // loop below.
    struct Case {
        const char* name;
        std::function<void(RuntimeHarness&)> before;
        PlaybackSnapshot snapshot;
        bool allowPronunciation = true;
        std::optional<std::string> selection;
        // Expected; none where the case does not care.
        bool applied = true;
        std::optional<WordDisplay> card;
        std::optional<QString> status;
        std::optional<ClientSyncState> sync;
        std::optional<bool> contentReady;
        std::optional<bool> spoken;
        std::optional<bool> stopped;
        std::optional<bool> paused;
        // Doubly optional: an empty outer value skips the check, and an empty inner value means
        // the pending token must have been cleared.
        std::optional<std::optional<std::string>> pendingSelection;
    };
    const auto noSetup = [](RuntimeHarness&) {};
    // Makes kToken the pending web selection, so that only applies carrying that token get
    // through.
    const auto pending = [](RuntimeHarness& h) { h.probe().setPendingWebSelection(kToken); };
    // Shows apple as item 1 first, so the case's own apply meets a card that is already on screen.
    const auto showing = [](RuntimeHarness& h) { h->apply(wordSnapshot("apple", 1), false, true, std::nullopt); };
    // Wraps a settings change into a setup step; the runtime's updateSettings applies it before
    // the snapshot.
    const auto settings = [](std::function<void(AppSettings&)> change) {
        return [change](RuntimeHarness& h) { h->updateSettings(change); };
    };
    // An error with no card that still allows a learning retry. Applied with the pending token, it
    // must leave that token pending instead of settling it.
    PlaybackSnapshot retryable = emptySnapshot(true, kFailure);
    retryable.canRetryLearning = true;
    // A card with an error beside it. The card stays and is spoken, while the sync state turns
    // blocked and the status line shows the error.
    PlaybackSnapshot failedWithWord = wordSnapshot("apple", 1);
    failedWithWord.lastError = "澄屿同步失败，继续使用当前批次：网络中断。";

    // Fields are positional: name, setup, snapshot, allowPronunciation, selection, applied, card,
    // status, sync, contentReady, spoken, stopped, paused, pendingSelection.
    const Case cases[] = {
        {"a word", noSetup, wordSnapshot("apple", 1), true, std::nullopt, true, speakable("apple"),
            QStringLiteral("澄屿学习内容已同步"), ClientSyncState::ready, true, true, std::nullopt, false,
            std::nullopt},
        {"a new word while one is shown stops and speaks", showing, wordSnapshot("banana", 2), true, std::nullopt, true,
            speakable("banana"), std::nullopt, std::nullopt, true, true, true, std::nullopt, std::nullopt},
        {"an error without a card", noSetup, emptySnapshot(true, kFailure), true, std::nullopt, true,
            WordDisplay::unavailable(kFailure, true), QString::fromStdString(kFailure), ClientSyncState::blocked, false,
            false, std::nullopt, std::nullopt, std::nullopt},
        {"an error beside a card", noSetup, failedWithWord, true, std::nullopt, true, speakable("apple"),
            QString::fromStdString(failedWithWord.lastError), ClientSyncState::blocked, true, true, std::nullopt,
            std::nullopt, std::nullopt},
        {"a session without content", noSetup, emptySnapshot(true), true, std::nullopt, true,
            WordDisplay::waitingForContent(), QStringLiteral("澄屿会话已建立，当前范围暂无可学习内容"),
            ClientSyncState::ready, false, false, std::nullopt, std::nullopt, std::nullopt},
        {"no session yet", noSetup, emptySnapshot(false), true, std::nullopt, true, WordDisplay::connecting(),
            QStringLiteral("正在等待服务器连接"), ClientSyncState::connecting, false, false, std::nullopt, std::nullopt,
            std::nullopt},
        {"no token while a scope change is pending", pending, wordSnapshot("apple", 1), true, std::nullopt, false,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt},
        {"another scope change's token", pending, wordSnapshot("apple", 1), true, kOtherToken, false, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"the pending token, retryable: still pending", pending, retryable, true, kToken, true,
            WordDisplay::unavailable(kFailure, true), std::nullopt, ClientSyncState::blocked, false, std::nullopt,
            std::nullopt, std::nullopt, std::optional<std::string>(kToken)},
        {"the pending token, settled", pending, wordSnapshot("apple", 1), true, kToken, true, speakable("apple"),
            std::nullopt, ClientSyncState::ready, true, true, std::nullopt, std::nullopt, std::optional<std::string>()},
        {"the same item again: no stop, not spoken again", showing, wordSnapshot("apple", 1), true, std::nullopt, true,
            speakable("apple"), std::nullopt, std::nullopt, true, false, false, std::nullopt, std::nullopt},
        {"the same item without its card stops speech", showing, emptySnapshot(true), true, std::nullopt, true,
            WordDisplay::waitingForContent(), std::nullopt, std::nullopt, false, false, true, std::nullopt,
            std::nullopt},
        {"a new card asking for manual advance pauses", noSetup, wordSnapshot("apple", 1, true), true, std::nullopt,
            true, speakable("apple", true), std::nullopt, std::nullopt, true, true, std::nullopt, true, std::nullopt},
        {"pronunciation not allowed for this apply", noSetup, wordSnapshot("apple", 1), false, std::nullopt, true,
            speakable("apple"), std::nullopt, std::nullopt, true, false, std::nullopt, false, std::nullopt},
        {"automatic pronunciation off", settings([](AppSettings& s) { s.autoPlayPronunciation = false; }),
            wordSnapshot("apple", 1), true, std::nullopt, true, speakable("apple"), std::nullopt, std::nullopt, true,
            false, std::nullopt, std::nullopt, std::nullopt},
        {"automatic pronunciation on", settings([](AppSettings& s) { s.autoPlayPronunciation = true; }),
            wordSnapshot("apple", 1), true, std::nullopt, true, speakable("apple"), std::nullopt, std::nullopt, true,
            true, std::nullopt, std::nullopt, std::nullopt},
        {"the follow card off", settings([](AppSettings& s) { s.floatingWindowEnabled = false; }),
            wordSnapshot("apple", 1), true, std::nullopt, true, speakable("apple"), std::nullopt, std::nullopt, true,
            false, std::nullopt, std::nullopt, std::nullopt},
        {"all windows hidden", [](RuntimeHarness& h) { h->hideAllWindows(); }, wordSnapshot("apple", 1), true,
            std::nullopt, true, speakable("apple"), std::nullopt, std::nullopt, true, false, std::nullopt, true,
            std::nullopt},
        {"a login required: the signed-out card", noSetup,
            [] {
                // No credential plus requiresUserLogin: the case expects the signed-out card,
                // connecting sync, no content and paused playback.
                PlaybackSnapshot snapshot = emptySnapshot(false);
                snapshot.requiresUserLogin = true;
                return snapshot;
            }(),
            true, std::nullopt, true, WordDisplay::signedOut(), QStringLiteral("已退出当前电脑账号，请重新登录。"),
            ClientSyncState::connecting, false, false, std::nullopt, true, std::nullopt},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh harness from make(), so no state carries over from one case to
        // the next.
        RuntimeHarness& h = make();
        c.before(h);
        // Baselines are taken after the setup step, so every check measures only what this one
        // apply changed.
        const qint64 token = h->playbackSyncToken();
        const WordDisplay before = h->currentWord();
        // speech() is null until pronunciation is first used; that counts as zero utterances and
        // zero stops.
        const std::size_t spokenBefore = h.speech() ? h.speech()->spoken.size() : 0;
        const int stopsBefore = h.speech() ? h.speech()->stops : 0;
        const std::size_t shownBefore = h.windows->shown.size();

        h->apply(c.snapshot, true, c.allowPronunciation, c.selection);

        // Only the two pending-token cases reach this branch; besides nothing visible changing,
        // kToken must still be pending.
        if (!c.applied) {
            EXPECT_EQ(h->playbackSyncToken(), token);
            EXPECT_EQ(h->currentWord(), before);
            EXPECT_EQ(h.windows->shown.size(), shownBefore);
            EXPECT_EQ(h.probe().pendingWebSelection(), kToken) << "the pending change stays";
            continue;
        }
        // Every applied snapshot raises the playback sync token and shows the windows at least
        // once more.
        EXPECT_GT(h->playbackSyncToken(), token);
        ASSERT_GT(h.windows->shown.size(), shownBefore);
        if (c.card) {
            EXPECT_EQ(h->currentWord(), *c.card);
            EXPECT_EQ(h.windows->shown.back().card, *c.card);
        }
        if (c.status) {
            EXPECT_EQ(h->statusText(), *c.status);
        }
        if (c.sync) {
            EXPECT_EQ(h->syncState(), *c.sync);
        }
        if (c.contentReady) {
            EXPECT_EQ(h->contentReady(), *c.contentReady);
            // The shown card allows lookup exactly when content is ready, except that the
            // signed-out card never does.
            EXPECT_EQ(h.windows->shown.back().canLookup, *c.contentReady && *c.card != WordDisplay::signedOut());
        }
        if (c.spoken) {
            const std::size_t spokenAfter = h.speech() ? h.speech()->spoken.size() : 0;
            // Counts are compared, not contents: "spoken" means at least one new utterance since
            // the baseline, and "stopped" means at least one new stop call.
            EXPECT_EQ(spokenAfter > spokenBefore, *c.spoken);
        }
        if (c.stopped) {
            const int stopsAfter = h.speech() ? h.speech()->stops : 0;
            EXPECT_EQ(stopsAfter > stopsBefore, *c.stopped);
        }
        if (c.paused) {
            EXPECT_EQ(h->settings().paused, *c.paused);
        }
        if (c.pendingSelection) {
            EXPECT_EQ(h.probe().pendingWebSelection(), *c.pendingSelection);
        }
    }
}

TEST_F(AppRuntimeApplyTest, AWordsLibraryAndPathAreShownWithIt)
{
    RuntimeHarness& h = make();
    h->apply(wordSnapshot("apple", 1), false, true, std::nullopt);
    EXPECT_EQ(h->libraryTitle(), QStringLiteral("雅思核心"));
    EXPECT_EQ(h->currentPathTitles(), (QStringList{QStringLiteral("雅思核心"), QStringLiteral("第一章")}));
    EXPECT_TRUE(h->hasCredential());
    EXPECT_EQ(h.probe().currentItemID(), itemID(1));
    // An apply shows the card without a flash;
    // ManualStepsShowTheFeedsWordFlashedAndRestartRotation expects the flash for manual steps
    // instead.
    EXPECT_FALSE(h.windows->shown.back().flash);
}

TEST_F(AppRuntimeApplyTest, APronunciationFailurePausesReportsAndOpensOneAlertAtATime)
{
    RuntimeHarness& h = make();
    // Before any content, asking to speak does not even create the speech object.
    h->speakCurrentItem();
    EXPECT_EQ(h.speech(), nullptr) << "nothing to speak without content";
    // Pronunciation is not allowed for this apply, so nothing is spoken yet and playback stays
    // running.
    h->apply(wordSnapshot("apple", 1), false, false, std::nullopt);
    ASSERT_FALSE(h->settings().paused);

    h->speakCurrentItem();
    ASSERT_NE(h.speech(), nullptr);
    // One failure pauses playback, marks the pronunciation as failed and puts the message in the
    // status line. The alert arrives asynchronously, hence the waits.
    h.speech()->reportFailure("无法下载发音：服务器没有回应。");
    EXPECT_TRUE(h->settings().paused);
    EXPECT_TRUE(h.probe().pronunciationFailed());
    EXPECT_EQ(h->statusText(), QStringLiteral("无法下载发音：服务器没有回应。"));
    ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 1; }));
    EXPECT_EQ(h.alerts->presented[0].messageText, QStringLiteral("发音无法播放"));
    EXPECT_EQ(h.alerts->presented[0].informativeText, QStringLiteral("无法下载发音：服务器没有回应。"));
    EXPECT_EQ(h.alerts->presented[0].buttons, QStringList{QStringLiteral("知道了")});
    ASSERT_TRUE(waitUntil([&] { return h.storedSettings() && h.storedSettings()->paused; })) << "the pause is saved";

    // A second failure while the alert is open only updates the status line.
    h.speech()->reportFailure("发音文件无法播放。");
    // settle lets queued work run first, so a second alert, had one been raised, would already be
    // counted.
    settle();
    EXPECT_EQ(h->statusText(), QStringLiteral("发音文件无法播放。"));
    EXPECT_EQ(h.alerts->presented.size(), 1u);

    // Once it is dismissed, the next failure opens another; speaking again clears the mark.
    ASSERT_TRUE(h.alerts->answerOpen(0));
    settle();
    // failWith makes the next speak fail on its own, and that failure raises the second alert.
    h.speech()->failWith = "发音文件无法播放。";
    h->speakCurrentItem();
    ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 2; }));
    EXPECT_TRUE(h.alerts->answerOpen(0));
    h->speakCurrentItem();
    EXPECT_FALSE(h.probe().pronunciationFailed());
}

TEST_F(AppRuntimeApplyTest, ManualStepsShowTheFeedsWordFlashedAndRestartRotation)
{
    // Every batch item the fake service hands out gets a phonetic reading.
    service.setItemDecorator([](KVTBatchItem& item) {
        item.phonetic = JSONValue::parse(R"({"language": "en", "readings": [{"variant": "us", "ipa": "/x/"}]})");
    });
    HarnessOptions options;
    options.settingsFile = slowRotation();
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    ASSERT_EQ(h->currentWord().word, "word1");
    ASSERT_TRUE(h.probe().hasRotationTask());
    // Captured so the test can show that a manual step starts a newer playback operation.
    const std::uint64_t generation = h.probe().playbackOperationGeneration();

    // runTask waits for the step to finish before the checks.
    runTask(h->performManualNext());
    EXPECT_EQ(h->currentWord().word, "word2");
    EXPECT_TRUE(h.windows->shown.back().flash);
    ASSERT_NE(h.speech(), nullptr);
    EXPECT_EQ(h.speech()->spoken.back(), "word2");
    EXPECT_TRUE(h.probe().hasRotationTask()) << "rotation starts again from this word";
    EXPECT_GT(h.probe().playbackOperationGeneration(), generation);

    runTask(h->performManualPrevious());
    EXPECT_EQ(h->currentWord().word, "word1");
    EXPECT_FALSE(h.probe().isManualNavigationInFlight());
}

// Same as the test above, but the step is interrupted before it completes.
TEST_F(AppRuntimeApplyTest, AManualStepOvertakenByAnotherStopIsShownButNotSpokenNorRestarted)
{
    service.setItemDecorator([](KVTBatchItem& item) {
        item.phonetic = JSONValue::parse(R"({"language": "en", "readings": [{"variant": "us", "ipa": "/x/"}]})");
    });
    // With one item per batch, stepping past word1 needs a new batch request, and the gate below
    // holds that request.
    service.setBatchSize(1);
    HarnessOptions options;
    options.settingsFile = slowRotation();
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    ASSERT_EQ(h->currentWord().word, "word1");
    h->speakCurrentItem();
    const std::size_t spoken = h.speech()->spoken.size();

    // The step needs the next batch; its answer waits at the gate.
    const auto gate = service.holdNext(StatefulZentroviaService::batchPath);
    h->showNextNow();
    ASSERT_TRUE(gate->waitUntilHolding());
    EXPECT_TRUE(h.probe().isManualNavigationInFlight());
    // A second press while the first step is still in flight is ignored. The final count of 2
    // batch requests is one for start-up plus one for the first press.
    h->showNextNow();
    // Another stop of automatic playback meanwhile (a scope change or a replay does this).
    h->stopAutomaticPlayback();
    gate->open();
    // Waits until the held step has finished, before the overtaking stop's effects are checked.
    ASSERT_TRUE(waitUntil([&] { return !h.probe().isManualNavigationInFlight(); }));

    EXPECT_EQ(h->currentWord().word, "word2") << "the word is still shown";
    EXPECT_EQ(h.speech()->spoken.size(), spoken) << "but not spoken";
    EXPECT_FALSE(h.probe().hasRotationTask()) << "and rotation is not restarted";
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), 2u) << "the second press was ignored";
}

TEST_F(AppRuntimeApplyTest, DirectActionsWithoutContentAskForItFirst)
{
    RuntimeHarness& h = make();
    // Without content, showNextNow and continueLearning only set a status line, and togglePause
    // leaves playback running.
    h->showNextNow();
    EXPECT_EQ(h->statusText(), QStringLiteral("请先登录并选择学习范围。"));
    h->togglePause();
    EXPECT_FALSE(h->settings().paused);
    h->continueLearning();
    EXPECT_EQ(h->statusText(), QStringLiteral("还没有可继续的内容，请登录并选择学习范围。"));

    // With a scope change pending, pausing works without content.
    h.probe().setPendingWebSelection(kToken);
    h->togglePause();
    EXPECT_TRUE(h->settings().paused);
    EXPECT_EQ(h->statusText(), QStringLiteral("已暂停轮换"));
}

TEST_F(AppRuntimeApplyTest, ContinueLearningShowsTheCardAndResumes)
{
    RuntimeHarness& h = make();
    h->apply(wordSnapshot("apple", 1), false, false, std::nullopt);
    // Both pausing and hiding the follow card are undone by a single continueLearning.
    h->updateSettings([](AppSettings& s) {
        s.paused = true;
        s.floatingWindowEnabled = false;
    });
    h->continueLearning();
    EXPECT_FALSE(h->settings().paused);
    EXPECT_TRUE(h->settings().floatingWindowEnabled);
    EXPECT_EQ(h->statusText(), QStringLiteral("已继续当前学习"));

    // A second call while already running changes nothing but the window visibility, which is
    // updated exactly once.
    const int visibilityUpdates = h.windows->visibilityUpdates;
    h->continueLearning();
    EXPECT_EQ(h.windows->visibilityUpdates, visibilityUpdates + 1) << "already running: only the windows";
}

TEST_F(AppRuntimeApplyTest, LookUpOpensTheSearchForTheWordAndReportsAFailedBrowser)
{
    RuntimeHarness& h = make();
    h->apply(wordSnapshot("apple pie", 1), false, false, std::nullopt);
    h->lookupCurrentItem();
    ASSERT_EQ(h.opener->opened.size(), 1u);
    // The lookup URL is built from the whole word, including the space inside "apple pie".
    EXPECT_EQ(h.opener->opened[0], *BuildConfiguration::wordLookupURL("apple pie"));

    // The failed open is still recorded by the opener, which is why the count below is 2 rather
    // than 1.
    h.opener->succeeds = false;
    h->lookupCurrentItem();
    EXPECT_EQ(h->statusText(), QStringLiteral("未能打开浏览器，请重试。"));

    // A whitespace-only word makes lookup do nothing, so the opener's count stays at 2.
    PlaybackSnapshot blank = wordSnapshot("   ", 2);
    h->apply(blank, false, false, std::nullopt);
    h->lookupCurrentItem();
    EXPECT_EQ(h.opener->opened.size(), 2u) << "a blank word opens nothing";
}

} // namespace
} // namespace tovrin::test
