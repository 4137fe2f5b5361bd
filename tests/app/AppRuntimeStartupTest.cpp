/*
 * Tests how AppRuntime starts and quits: repeated start calls, deep links that arrive before
 * start, when the update scheduler starts, explicit login at start, the serial queue of ready
 * operations with cancellation, and the order of quitting against pending file writes. service is
 * a stateful fake server whose HTTP requests are counted by path; h.router keeps delivered links
 * in pendingURLs until the runtime takes them. Writes pass the h.files gate, which lets a test
 * hold them back while it checks what the runtime does in the meantime.
 */
#include "RuntimeHarness.h"

#include "feed/WordFeedService.h"
#include "storage/KVTLocalCursorFile.h"
#include "storage/SessionStore.h"

namespace tovrin::test {
namespace {

constexpr auto startupEventsPath = "/api/zentrovia/client/startup-events";

class AppRuntimeStartupTest : public RuntimeTest { };

TEST_F(AppRuntimeStartupTest, StartingTwiceShowsRegistersReportsAndInitializesOnce)
{
    HarnessOptions options;
    // Loaded from slowRotation's settings file; with it the first word is still word1 when checked
    // below.
    options.settingsFile = slowRotation();
    RuntimeHarness& h = make(options);
    // Two starts in a row must still show one placeholder card, register hot keys once and apply
    // the corner setting once.
    h->start();
    h->start();
    EXPECT_TRUE(h->hasStarted());
    ASSERT_EQ(h.windows->shown.size(), 1u);
    EXPECT_EQ(h.windows->shown[0].card, WordDisplay::connecting());
    EXPECT_FALSE(h.windows->shown[0].flash);
    EXPECT_FALSE(h.windows->shown[0].canLookup);
    EXPECT_EQ(h->statusText(), QStringLiteral("本地界面已就绪，正在等待服务器会话"));
    EXPECT_EQ(h.hotKeys->configured.size(), 1u);
    EXPECT_EQ(h.quickCapture->sensitivities, std::vector<KVTShakeSensitivity>{KVTShakeSensitivity::off});
    EXPECT_TRUE(h.quickCapture->started);
    EXPECT_EQ(h.quickCapture->monitorUpdates, 1);
    ASSERT_NE(h.corner(), nullptr);
    EXPECT_EQ(h.corner()->applied, std::vector<bool>{true});

    // Waits until content is ready and the startup event has gone out once; the third start below
    // must repeat none of the network calls.
    ASSERT_TRUE(waitUntil([&] { return h->contentReady() && h.requestsTo(startupEventsPath) == 1; }));
    h->start();
    settle();
    EXPECT_EQ(h.requestsTo(startupEventsPath), 1u);
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::anonymousSessionPath), 1u);
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), 1u);
    EXPECT_EQ(h.hotKeys->configured.size(), 1u);
    EXPECT_EQ(h->currentWord().word, "word1");
    EXPECT_EQ(h->statusText(), QStringLiteral("澄屿学习内容已同步"));
    EXPECT_EQ(h->settingsWebReloadToken(), 1);

    // The startup event itself: the build's version, this system, a fresh event id.
    const JSONValue event = service.http().requests(startupEventsPath).front().json();
    ASSERT_TRUE(event.find("client_version"));
    EXPECT_EQ(event.find("client_version")->stringValue(), BuildConfiguration::appVersion());
    EXPECT_EQ(event.find("startup_result")->stringValue(), "ready");
}

// Links delivered before start are held, and start replays them in order; links delivered later go
// straight to the runtime.
TEST_F(AppRuntimeStartupTest, LinksThatArrivedBeforeStartAreHandledInOrderAfterIt)
{
    RuntimeHarness& h = make();
    h.router.deliver("zentrovia://open");
    h.router.deliver("https://www.zentrovia.example/open");
    h.router.deliver("zentrovia://no-such-thing");
    h.router.deliver("ZENTROVIA://Open");
    // Of the four links, the https one is dropped; the uppercase scheme is kept alongside the two
    // lowercase ones.
    ASSERT_EQ(h.router.pendingURLs.size(), 3u) << "another scheme is dropped";

    // The open action notes the status line at each call, which tells the order.
    std::vector<QString> statusAtOpen;
    h.router.installOpenSettingsHandler([&] { statusAtOpen.push_back(h->statusText()); });
    h->start();
    EXPECT_TRUE(h.router.pendingURLs.empty());
    // Two opens are recorded: the first link sees the initial status; the unrecognised link only
    // sets the error status, which the uppercase open link then sees.
    EXPECT_EQ(statusAtOpen,
        (std::vector<QString>{
            QStringLiteral("本地界面已就绪，正在等待服务器会话"), QStringLiteral("无法识别这个 Zentrovia 操作。")}));

    // From now on links go straight to the runtime.
    h.router.deliver("zentrovia:/open");
    EXPECT_EQ(statusAtOpen.size(), 3u);
    EXPECT_TRUE(h.router.pendingURLs.empty());
}

// Automatic update checks are off in the file, yet the test expects the scheduler to start exactly
// once, after the first content is applied rather than inside start().
TEST_F(AppRuntimeStartupTest, TheUpdateSchedulerStartsAfterTheFirstApplyWhateverTheSetting)
{
    AppSettings settings;
    settings.automaticUpdateChecks = false;
    HarnessOptions options;
    options.settingsFile = settings.encode().dump();
    RuntimeHarness& h = make(options);
    ASSERT_NE(h.updates, nullptr);

    h->start();
    EXPECT_EQ(h.updates->starts, 0);
    ASSERT_TRUE(waitUntil([&] { return h.updates->starts == 1; }));
    // Two cards are shown: the placeholder from start, then the first word once content arrives.
    EXPECT_EQ(h.windows->shown.size(), 2u) << "placeholder, then the first word";
    EXPECT_TRUE(h->contentReady());
}

// With the explicit-login flag in the loaded settings, the test expects only the signed-out card
// and a word feed without a credential slot.
TEST_F(AppRuntimeStartupTest, ExplicitLoginInTheSettingsLogsTheFeedOutBeforeAnythingIsShown)
{
    AppSettings settings;
    settings.requiresExplicitLogin = true;
    HarnessOptions options;
    options.settingsFile = settings.encode().dump();
    RuntimeHarness& h = make(options);
    h.startAndSettle();

    EXPECT_EQ(h->currentWord(), WordDisplay::signedOut());
    EXPECT_FALSE(h->contentReady());
    EXPECT_EQ(h->libraryTitle(), QStringLiteral("登录后选择学习内容"));
    ASSERT_FALSE(h.windows->shown.empty());
    EXPECT_EQ(h.windows->shown.back().card, WordDisplay::signedOut());
    // Every card shown, not just the last, is checked, so even a brief display of account content
    // fails the test.
    for (const auto& shown : h.windows->shown) {
        EXPECT_NE(shown.card.word, "word1") << "no account content is ever shown";
    }
    EXPECT_FALSE(h->wordFeed().sessionState() && h->wordFeed().sessionState()->credentialSlot)
        << "the word feed was logged out";
}

// Ready operations run one at a time: the second does not enter until the first has left, even
// though both were queued early.
TEST_F(AppRuntimeStartupTest, ReadyOperationsRunOneAfterAnotherAfterStartUp)
{
    RuntimeHarness& h = make();
    std::vector<std::string> trace;
    Deferred<bool> firstMayEnd;
    bool initializedAtFirst = false;

    // Queued before start: it starts the runtime and waits for the initialization.
    h->enqueueReadyOperation([&](QPointer<AppRuntime> self, CancelToken) -> QCoro::Task<void> {
        initializedAtFirst = AppRuntimeProbe(*self).initializationFinished();
        trace.push_back("enter 1");
        co_await firstMayEnd;
        trace.push_back("leave 1");
    });
    EXPECT_TRUE(h->hasStarted());
    h->enqueueReadyOperation([&](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> {
        trace.push_back("enter 2");
        // Both wait on the same deferred; once it is resolved, the second passes straight through.
        co_await firstMayEnd;
        trace.push_back("leave 2");
    });

    ASSERT_TRUE(waitUntil([&] { return !trace.empty(); }));
    EXPECT_TRUE(initializedAtFirst);
    settle();
    EXPECT_EQ(trace, std::vector<std::string>{"enter 1"}) << "the second waits for the first";
    firstMayEnd.resolve(true);
    ASSERT_TRUE(waitUntil([&] { return trace.size() == 4; }));
    EXPECT_EQ(trace, (std::vector<std::string>{"enter 1", "leave 1", "enter 2", "leave 2"}));
}

// An operation queued from inside a running one waits for it to end, so inner runs only after
// outer leaves.
TEST_F(AppRuntimeStartupTest, AnOperationQueuedFromInsideAnotherWaitsForIt)
{
    RuntimeHarness& h = make();
    h.startAndSettle();
    std::vector<std::string> trace;
    Deferred<bool> outerMayEnd;
    support::SharedTask<void> inner;
    h->enqueueReadyOperation([&](QPointer<AppRuntime> self, CancelToken) -> QCoro::Task<void> {
        trace.push_back("outer enters");
        // The inner shared task is stored rather than awaited; because inner cannot start until
        // outer returns, awaiting it here would never finish.
        inner = self->enqueueReadyOperation([&](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> {
            trace.push_back("inner runs");
            co_return;
        });
        co_await outerMayEnd;
        trace.push_back("outer leaves");
    });
    ASSERT_TRUE(waitUntil([&] { return inner.isValid(); }));
    settle();
    EXPECT_EQ(trace, std::vector<std::string>{"outer enters"});
    outerMayEnd.resolve(true);
    ASSERT_TRUE(waitUntil([&] { return inner.isFinished(); }));
    EXPECT_EQ(trace, (std::vector<std::string>{"outer enters", "outer leaves", "inner runs"}));
}

// A cancelled operation never runs its body but its task still finishes, and the operation queued
// after it still runs.
TEST_F(AppRuntimeStartupTest, ACancelledLinkStillEndsAndTheChainGoesOn)
{
    RuntimeHarness& h = make();
    h.startAndSettle();
    std::vector<std::string> trace;
    Deferred<bool> firstMayEnd;
    h->enqueueReadyOperation([&](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> {
        trace.push_back("first");
        co_await firstMayEnd;
    });
    const auto cancelled = h->enqueueReadyOperation([&](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> {
        trace.push_back("cancelled one ran");
        co_return;
    });
    // Cancels the operation waiting behind the first, so its body never runs.
    h.probe().cancelReadyOperation();
    const auto last = h->enqueueReadyOperation([&](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> {
        trace.push_back("last");
        co_return;
    });
    ASSERT_TRUE(waitUntil([&] { return !trace.empty(); }));
    firstMayEnd.resolve(true);
    ASSERT_TRUE(waitUntil([&] { return last.isFinished(); }));
    EXPECT_TRUE(cancelled.isFinished());
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "last"}));
}

// The cursor file and the settings file as they are on disk.
struct DiskState {
    std::optional<AppSettings> settings;
    std::optional<KVTLocalCursor> cursor;
};

// readyToExit must wait until the last settings save and the cursor write for the latest step are
// on disk, and must fire only once for two quit requests.
TEST_F(AppRuntimeStartupTest, ReadyToExitComesOnlyWhenTheLastSaveAndEveryCursorWriteAreOnDisk)
{
    HarnessOptions options;
    options.settingsFile = slowRotation();
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    ASSERT_EQ(h->currentWord().word, "word1");
    const QString cursorPath = h.probe().sessionStore().cursorFile()->fileURL();

    std::optional<DiskState> atExit;
    // The disk is read inside the signal handler, so atExit records exactly what was written when
    // readyToExit fired.
    QObject::connect(h.runtime.get(), &AppRuntime::readyToExit, [&] {
        DiskState state;
        state.settings = h.storedSettings();
        if (const auto json = FileManager::standard()->readJSON(cursorPath)) {
            state.cursor = KVTLocalCursor::decode(*json);
        }
        atExit = state;
    });

    // Every write now waits at the gate: the cursor of a step and a settings change.
    const QString settingsFile = QStringLiteral("settings.json");
    const QString cursorFile = QStringLiteral("kvt-cursor.json");
    h.drainCursorWrites();
    h.drainSettingsSaves();
    const int cursorWrites = h.files->startedTo(cursorFile);
    const int settingsWrites = h.files->startedTo(settingsFile);
    // From here every write waits at the gate: the cursor write for the manual step and the save
    // for the follow toggle.
    h.files->closeGate();
    runTask(h->performManualNext());
    ASSERT_EQ(h->currentWord().word, "word2");
    h->toggleFollowCursor();
    const bool followCursor = h->settings().followCursor;
    // Quit is requested twice; the count below must still end at one.
    h->requestQuit();
    h->requestQuit();
    // Both writes are confirmed to have started and are blocked, so the zero count shows the
    // signal is waiting on them.
    h.files->waitUntilStarted(cursorFile, cursorWrites + 1);
    h.files->waitUntilStarted(settingsFile, settingsWrites + 1);
    settle();
    EXPECT_EQ(h.readyToExitCount, 0) << "writes are still waiting";

    h.files->openGate();
    ASSERT_TRUE(waitUntil([&] { return h.readyToExitCount > 0; }));
    ASSERT_TRUE(atExit);
    ASSERT_TRUE(atExit->settings);
    EXPECT_EQ(atExit->settings->followCursor, followCursor);
    ASSERT_TRUE(atExit->cursor) << "the cursor file was not written before the exit";
    // The cursor on disk names item 2, the step taken while the gate was closed.
    EXPECT_EQ(atExit->cursor->currentItemID, itemID(2));
    settle();
    EXPECT_EQ(h.readyToExitCount, 1) << "a second quit request does nothing";
}

// Quitting stops the corner, quick capture, speech, hot keys and rotation once, saves the settings
// once more, and refuses work requested after the exit signal.
TEST_F(AppRuntimeStartupTest, QuittingStopsEverythingOnceAndRefusesLaterWork)
{
    RuntimeHarness& h = make();
    h.startAndSettle();
    ASSERT_TRUE(h.probe().hasRotationTask());
    h->speakCurrentItem();
    ASSERT_NE(h.speech(), nullptr);
    const QString settingsFile = QStringLiteral("settings.json");
    h.drainSettingsSaves();
    const int settingsWrites = h.files->startedTo(settingsFile);

    h->requestQuit();
    EXPECT_TRUE(h->isQuitting());
    EXPECT_EQ(h.corner()->applied.back(), false);
    EXPECT_EQ(h.quickCapture->stops, 1);
    EXPECT_EQ(h.speech()->stops, 1);
    EXPECT_EQ(h.hotKeys->unregistrations, 1);
    EXPECT_TRUE(h.probe().rotationCancelled());
    ASSERT_TRUE(waitUntil([&] { return h.readyToExitCount == 1; }));
    const int writesAtExit = h.files->startedTo(settingsFile);
    // Exactly one extra settings save happens between the quit request and readyToExit.
    EXPECT_EQ(writesAtExit, settingsWrites + 1) << "one last save of the settings";

    // A repeated quit must not stop the services again.
    h->requestQuit();
    settle();
    EXPECT_EQ(h.quickCapture->stops, 1);
    EXPECT_EQ(h.hotKeys->unregistrations, 1);

    // Later work is refused: snapshots are not applied, saves not written, no look-up.
    const WordDisplay shown = h->currentWord();
    PlaybackSnapshot other;
    other.display = WordDisplay::waitingForContent();
    other.currentItemID = itemID(9);
    other.hasCredential = true;
    // A different snapshot applied after quitting must leave the shown word unchanged.
    h->apply(other, false, true, std::nullopt);
    EXPECT_EQ(h->currentWord(), shown);
    h->toggleFollowCursor();
    h->lookupCurrentItem();
    settle();
    EXPECT_EQ(h.files->startedTo(settingsFile), writesAtExit);
    EXPECT_TRUE(h.opener->opened.empty());
    EXPECT_EQ(h.readyToExitCount, 1);
}

} // namespace
} // namespace tovrin::test
