/*
 * Tests signing out, the explicit-login flag kept in settings, logout through the word feed, the
 * pending web selection, and when playback resumes after a launch. The helpers card and ready
 * build a minimal display and a snapshot for item 1 with a credential, and apply feeds them to the
 * runtime as if the feed had produced them. Assertions read runtime state, the harness probe
 * (rotation task, pending web selection, local experience), the fake window and update services,
 * and the settings file on disk.
 */
#include "RuntimeHarness.h"

#include "feed/WordFeedService.h"

namespace tovrin::test {
namespace {

WordDisplay card(const std::string& word, bool manual)
{
    WordDisplay display;
    display.word = word;
    display.prefersManualAdvance = manual;
    return display;
}

// A snapshot for item 1 that has a credential; manual marks the card as preferring manual advance.
PlaybackSnapshot ready(const std::string& word, bool manual = false)
{
    PlaybackSnapshot snapshot;
    snapshot.display = card(word, manual);
    snapshot.currentItemID = itemID(1);
    snapshot.hasCredential = true;
    return snapshot;
}

class AppRuntimeSignInTest : public RuntimeTest { };

// A first sign-out sets the flag, invalidates the update service once, drops the pending web
// selection and the rotation, shows the signed-out card and saves, but does not pause.
TEST_F(AppRuntimeSignInTest, SigningOutShowsTheSignedOutCardAndStopsPlayback)
{
    RuntimeHarness& h = makeStarted();
    ASSERT_TRUE(h->contentReady());
    ASSERT_TRUE(h.probe().hasRotationTask());
    h.probe().setPendingWebSelection(makeLowercaseUUID());
    const qint64 settingsToken = h->settingsSyncToken();

    // With false the call does not pause; the next test shows that true does.
    h->requireExplicitLogin(false);
    EXPECT_EQ(h->settings().requiresExplicitLogin, true);
    EXPECT_FALSE(h->settings().paused) << "not asked to pause";
    EXPECT_EQ(h.updates->invalidations, 1);
    EXPECT_FALSE(h.probe().pendingWebSelection());
    EXPECT_FALSE(h.probe().hasRotationTask());
    EXPECT_EQ(h->currentWord(), WordDisplay::signedOut());
    EXPECT_EQ(h.windows->shown.back().card, WordDisplay::signedOut());
    EXPECT_FALSE(h->contentReady());
    EXPECT_FALSE(h->hasCredential());
    EXPECT_EQ(h->libraryTitle(), QStringLiteral("登录后选择学习内容"));
    EXPECT_EQ(h->statusText(), QStringLiteral("正在退出当前电脑账号"));
    EXPECT_EQ(h->settingsSyncToken(), settingsToken + 1);
    EXPECT_EQ(h.windows->applied.back(), h->settings());
    ASSERT_TRUE(waitUntil([&] { return h.storedSettings() == h->settings(); }));
}

// A second sign-out only pauses, and a third, already paused and signed out, writes nothing and
// leaves the token alone.
TEST_F(AppRuntimeSignInTest, SigningOutAgainWhilePlayingOnlyPauses)
{
    RuntimeHarness& h = makeStarted();
    h->requireExplicitLogin(false);
    ASSERT_FALSE(h->settings().paused);
    ASSERT_EQ(h.updates->invalidations, 1);

    h->requireExplicitLogin(true);
    EXPECT_TRUE(h->settings().paused);
    EXPECT_EQ(h.updates->invalidations, 1) << "the update service is left alone";
    ASSERT_TRUE(waitUntil([&] { return h.storedSettings() && h.storedSettings()->paused; }));

    // Once paused and signed out, nothing more is saved.
    h.drainSettingsSaves();
    const int writes = h.files->startedTo(QStringLiteral("settings.json"));
    const qint64 settingsToken = h->settingsSyncToken();
    h->requireExplicitLogin(true);
    settle();
    EXPECT_EQ(h.files->startedTo(QStringLiteral("settings.json")), writes);
    EXPECT_EQ(h->settingsSyncToken(), settingsToken);
}

// Clearing the requirement is a no-op when the flag is absent or false; only a set flag is
// cleared, saved and synced.
TEST_F(AppRuntimeSignInTest, ClearingTheRequirementSavesOnlyWhenItWasSet)
{
    RuntimeHarness& h = makeStarted();
    // Both cases run on one harness; each first stores its value, then checks that clearing
    // changes nothing.
    for (const std::optional<bool> value : {std::optional<bool>(), std::optional<bool>(false)}) {
        SCOPED_TRACE(value.has_value() ? "false" : "absent");
        h->updateSettings([value](AppSettings& s) { s.requiresExplicitLogin = value; });
        // Drained so the write count below includes only what clearExplicitLoginRequirement might
        // start.
        h.drainSettingsSaves();
        const int writes = h.files->startedTo(QStringLiteral("settings.json"));
        const qint64 settingsToken = h->settingsSyncToken();
        const qint64 playbackToken = h->playbackSyncToken();
        h->clearExplicitLoginRequirement();
        settle();
        EXPECT_EQ(h.files->startedTo(QStringLiteral("settings.json")), writes);
        EXPECT_EQ(h->settingsSyncToken(), settingsToken);
        EXPECT_EQ(h->playbackSyncToken(), playbackToken);
        EXPECT_EQ(h->settings().requiresExplicitLogin, value);
    }

    // This sets the flag to true, so clearing it now has an effect.
    h->requireExplicitLogin(false);
    const qint64 settingsToken = h->settingsSyncToken();
    h->clearExplicitLoginRequirement();
    EXPECT_EQ(h->settings().requiresExplicitLogin, std::nullopt) << "cleared by leaving the field out";
    EXPECT_EQ(h->settingsSyncToken(), settingsToken + 1);
    ASSERT_TRUE(waitUntil([&] { return h.storedSettings() == h->settings(); }));
}

TEST_F(AppRuntimeSignInTest, PlaybackResumesAfterALaunchOnlyWhenItMakesSense)
{
    // paused, followCard and rotation are the expected paused flag, floatingWindowEnabled and
    // rotation task after the runtime stops automatic playback and then tries to start it again.
    struct Case {
        const char* name;
        std::function<void(RuntimeHarness&)> setup;
        bool paused;
        bool followCard;
        bool rotation;
    };
    // Builds a setup step that applies an "apple" snapshot, marked manual or not.
    const auto applied = [](bool manual) {
        return [manual](RuntimeHarness& h) { h->apply(ready("apple", manual), false, false, std::nullopt); };
    };
    // Chains a harness-level step with a runtime-level step, so cases can combine setup pieces.
    const auto then = [](std::function<void(RuntimeHarness&)> first, std::function<void(AppRuntime&)> second) {
        return [first, second](RuntimeHarness& h) {
            first(h);
            second(*h);
        };
    };
    const auto pausedByUser = [](AppRuntime& r) { r.updateSettings([](AppSettings& s) { s.paused = true; }); };
    // Turns the floating window off and pauses; the table expects the window back on in both cases
    // that use this.
    const auto followOff = [](AppRuntime& r) {
        r.updateSettings([](AppSettings& s) {
            s.floatingWindowEnabled = false;
            s.paused = true;
        });
    };
    const Case cases[] = {
        {"paused with content resumes", then(applied(false), pausedByUser), false, true, true},
        {"a manual card stays paused", then(applied(true), pausedByUser), true, true, false},
        {"follow card off: shown and resumed", then(applied(false), followOff), false, true, true},
        {"follow card off, manual card: shown, still paused", then(applied(true), followOff), true, true, false},
        {"after a pronunciation failure: nothing",
            then(applied(false),
                [](AppRuntime& r) {
                    r.updateSettings([](AppSettings& s) { s.paused = true; });
                    AppRuntimeProbe(r).setPronunciationFailed(true);
                }),
            true, true, false},
        {"no content: nothing",
            [](RuntimeHarness& h) {
                PlaybackSnapshot nothing;
                nothing.hasCredential = true;
                h->apply(nothing, false, false, std::nullopt);
                h->updateSettings([](AppSettings& s) { s.paused = true; });
            },
            true, true, false},
        {"blocked: nothing",
            then(
                [](RuntimeHarness& h) {
                    PlaybackSnapshot failed = ready("apple");
                    failed.lastError = "澄屿同步失败，继续使用当前批次：网络中断。";
                    h->apply(failed, false, false, std::nullopt);
                },
                pausedByUser),
            true, true, false},
    };
    // Each case gets a fresh started harness, so no state leaks from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = makeStarted();
        c.setup(h);
        // Stopping first means any rotation seen afterwards comes from startKVTPlaybackIfPossible
        // alone.
        h->stopAutomaticPlayback();
        h->startKVTPlaybackIfPossible();
        EXPECT_EQ(h->settings().paused, c.paused);
        EXPECT_EQ(h->settings().floatingWindowEnabled, c.followCard);
        EXPECT_EQ(h.probe().hasRotationTask(), c.rotation);
        harness.reset();
    }
}

// While a web selection is pending, applied snapshots are dropped; cancelling it lets the same
// snapshot through.
TEST_F(AppRuntimeSignInTest, CancellingAScopeChangeLetsOtherSnapshotsThroughAgain)
{
    RuntimeHarness& h = make();
    const std::string token = makeLowercaseUUID();
    h.probe().setPendingWebSelection(token);
    h->apply(ready("apple"), false, false, std::nullopt);
    EXPECT_FALSE(h->contentReady()) << "dropped while the change is pending";
    h->cancelWebSelection();
    EXPECT_FALSE(h.probe().pendingWebSelection());
    h->apply(ready("apple"), false, false, std::nullopt);
    EXPECT_TRUE(h->contentReady());
}

// Logout signs out and pauses at once, before the word feed answers; the feed's answer is then
// applied as a ready operation.
TEST_F(AppRuntimeSignInTest, LogoutSignsOutAtOnceAndAppliesTheFeedsAnswerInTheChain)
{
    RuntimeHarness& h = makeStarted();
    ASSERT_TRUE(h->contentReady());
    const qint64 reloads = h->settingsWebReloadToken();

    // The returned task runs on; the state below is read before it finishes.
    const support::SharedTask<void> task = h->logout();
    EXPECT_EQ(h->currentWord(), WordDisplay::signedOut()) << "signed out before the feed answers";
    EXPECT_TRUE(h->settings().paused);
    EXPECT_EQ(h->settings().requiresExplicitLogin, true);
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    // Finishing the logout bumps the web reload token by one.
    EXPECT_EQ(h->settingsWebReloadToken(), reloads + 1);
    EXPECT_EQ(h->currentWord(), WordDisplay::signedOut());
    EXPECT_FALSE(h->contentReady());
    EXPECT_EQ(h->statusText(), QStringLiteral("已退出当前电脑账号，请重新登录。"));
    EXPECT_FALSE(h.probe().hasRotationTask());
    EXPECT_FALSE(h->wordFeed().sessionState() && h->wordFeed().sessionState()->credentialSlot)
        << "the word feed forgot the account";
}

// With sample words set up, logout switches to the local experience, paused, with no rotation
// running.
TEST_F(AppRuntimeSignInTest, LogoutWithTheSampleShowsTheSamplePaused)
{
    HarnessOptions options;
    // Three sample words are loaded; the account's words are shown first, as checked below.
    options.sampleWords = sampleWords(3);
    RuntimeHarness& h = makeStarted(options);
    ASSERT_FALSE(h.probe().isShowingLocalExperience()) << "the account's words first";

    const support::SharedTask<void> task = h->logout();
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(h.probe().isShowingLocalExperience());
    EXPECT_EQ(h->libraryTitle(), QStringLiteral("体验词库"));
    EXPECT_TRUE(h->settings().paused) << "logout pauses";
    EXPECT_FALSE(h.probe().hasRotationTask()) << "a paused rotation does not run";
}

} // namespace
} // namespace tovrin::test
