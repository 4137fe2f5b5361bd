/*
 * Drives AppRuntime's rotation loop and learning recovery through a harness whose fake service and
 * recording sleep let each test choose when a wait ends and what the feed answers. The rotation
 * tests check the interval clamp, restarts on settings changes, the states that refuse to start a
 * loop, and that results arriving after a pause or hide are dropped. The recovery tests check the
 * 3, 10 and 30 second retry schedule, the service's retry time, cancellation by non-retryable
 * answers or sign-out, and the program's own sleep on very long waits. Tests poll with waitUntil
 * wherever the runtime's coroutines finish later on the event loop.
 */
#include "RuntimeHarness.h"

#include "feed/WordFeedService.h"
#include "support/SleepFor.h"

#include <limits>

namespace tovrin::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Rotation waits in these tests are ten minutes, so they never mix with recovery waits.
class AppRuntimeRotationTest : public RuntimeTest {
protected:
    // The default settings file is the slow rotation one; callers pass their own to change the
    // interval.
    RuntimeHarness& makeWithRecordingSleep(std::optional<std::string> settingsFile = slowRotation())
    {
        HarnessOptions options;
        options.recordingSleep = true;
        options.settingsFile = std::move(settingsFile);
        return make(options);
    }
};

TEST_F(AppRuntimeRotationTest, WordsAdvanceOnTheIntervalInRealTime)
{
    HarnessOptions options;
    // A one-second interval with the real sleep, so words change on their own within the polling
    // timeout.
    options.settingsFile = settingsWith([](AppSettings& s) { s.intervalSeconds = 1; });
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    ASSERT_EQ(h->currentWord().word, "word1");
    ASSERT_TRUE(waitUntil([&] { return h->currentWord().word == "word2"; }));
    // An automatic advance shows the window with the flash flag set.
    EXPECT_TRUE(h.windows->shown.back().flash);
    ASSERT_TRUE(waitUntil([&] { return h->currentWord().word == "word3"; }));
}

TEST_F(AppRuntimeRotationTest, AResultArrivingAfterPauseOrHideAllIsNotShown)
{
    struct Case {
        const char* name;
        std::function<void(AppRuntime&)> interrupt;
    };
    const Case cases[] = {
        {"paused", [](AppRuntime& runtime) { runtime.togglePause(); }},
        {"all windows hidden", [](AppRuntime& runtime) { runtime.hideAllWindows(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Batch size one makes the very next pass fetch a new batch, which the gate can then hold.
        service.setBatchSize(1);
        HarnessOptions options;
        options.settingsFile = settingsWith([](AppSettings& s) { s.intervalSeconds = 1; });
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        const std::string first = h->currentWord().word;
        ASSERT_TRUE(h->contentReady());

        // The next pass needs a new batch; its answer waits at the gate.
        const auto gate = service.holdNext(StatefulZentroviaService::batchPath);
        // The interruption must fall between request and answer, so the test first waits until the
        // request is parked at the gate.
        ASSERT_TRUE(gate->waitUntilHolding());
        const std::size_t shown = h.windows->shown.size();
        c.interrupt(*h);
        // The answer now arrives after the interruption and must be discarded.
        gate->open();
        settle();
        ASSERT_TRUE(waitUntil([&] { return h.probe().isIdle(); }));
        EXPECT_EQ(h->currentWord().word, first);
        EXPECT_EQ(h.windows->shown.size(), shown);
        // Both interruptions end the loop, so no rotation task remains.
        EXPECT_FALSE(h.probe().hasRotationTask());
        // Drops this case's runtime before the next case makes another.
        harness.reset();
    }
}

TEST_F(AppRuntimeRotationTest, EachPassSleepsTheIntervalAndNeverLessThanASecond)
{
    struct Case {
        const char* name;
        std::int64_t interval;
        milliseconds expected;
    };
    // The sleep is the interval in seconds, but at least one second, so 0 and -40 both become one
    // second. 4,000,000,000 s is 4e12 ms, well within int64. The largest int64 of seconds cannot
    // fit in milliseconds, so the wait saturates at milliseconds::max() instead of overflowing.
    const Case cases[] = {
        {"the default", 3, seconds(3)},
        {"zero", 0, seconds(1)},
        {"negative", -40, seconds(1)},
        {"an hour", 3600, seconds(3600)},
        {"a very large interval", 4'000'000'000, seconds(4'000'000'000)},
        {"the largest integer", std::numeric_limits<std::int64_t>::max(), milliseconds::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t interval = c.interval;
        RuntimeHarness& h
            = makeWithRecordingSleep(settingsWith([interval](AppSettings& s) { s.intervalSeconds = interval; }));
        h.startAndSettle();
        ASSERT_TRUE(waitUntil([&] { return !h.sleep.requested().empty(); }));
        // Only the first requested wait is checked; it is the first rotation pass's sleep.
        EXPECT_EQ(h.sleep.requested().front(), c.expected);
        EXPECT_EQ(h->settings().intervalSeconds, c.interval) << "the stored value is not changed";
        harness.reset();
    }
}

TEST_F(AppRuntimeRotationTest, AnIntervalChangeRestartsTheLoopWithTheNewInterval)
{
    RuntimeHarness& h = makeWithRecordingSleep(settingsWith([](AppSettings& s) { s.intervalSeconds = 5; }));
    h.startAndSettle();
    // A single 5 s wait means the first pass is now asleep.
    ASSERT_TRUE(waitUntil([&] { return h.sleep.requested().size() == 1; }));

    // Changing the interval cancels the sleeping pass and starts a new loop, which asks for a 7 s
    // wait.
    h->updateSettings([](AppSettings& s) { s.intervalSeconds = 7; });
    ASSERT_TRUE(waitUntil([&] { return h.sleep.requested().size() == 2; }));
    EXPECT_EQ(h.sleep.requested().back(), seconds(7));
    // The old wait was cut short; releasing it advances nothing.
    EXPECT_EQ(h.sleep.release(seconds(5)), 0);
    EXPECT_EQ(h->currentWord().word, "word1");

    // Releasing the new 7 s wait runs one pass, which advances to the second word.
    ASSERT_TRUE(waitUntil([&] { return h.sleep.release(seconds(7)) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return h->currentWord().word == "word2"; }));
    ASSERT_TRUE(waitUntil([&] { return h.sleep.requested().size() == 3; }));
    EXPECT_EQ(h.sleep.requested().back(), seconds(7)) << "every later pass uses the new interval";

    // An unchanged interval and pause flag do not restart the loop.
    h->toggleFollowCursor();
    settle();
    // Still three waits, so no new loop was started.
    EXPECT_EQ(h.sleep.requested().size(), 3u);
}

TEST_F(AppRuntimeRotationTest, NoLoopRunsWhilePausedHiddenOrAScopeChangeIsPending)
{
    RuntimeHarness& h = makeWithRecordingSleep();
    h.startAndSettle();
    ASSERT_TRUE(h.probe().hasRotationTask());

    struct Case {
        const char* name;
        std::function<void(RuntimeHarness&)> enter;
        std::function<void(RuntimeHarness&)> leave;
    };
    // Each case enters a blocking state, checks that starting the loop is refused, then leaves the
    // state and checks that the loop starts. The same runtime serves all cases, so each leave must
    // fully undo its enter.
    const Case cases[] = {
        {"paused", [](RuntimeHarness& r) { r->togglePause(); }, [](RuntimeHarness& r) { r->togglePause(); }},
        {"all hidden", [](RuntimeHarness& r) { r->hideAllWindows(); },
            [](RuntimeHarness& r) { r->restoreAllWindows(); }},
        {"scope change pending", [](RuntimeHarness& r) { r.probe().setPendingWebSelection(makeLowercaseUUID()); },
            [](RuntimeHarness& r) { r->cancelWebSelection(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter(h);
        const std::uint64_t generation = h.probe().playbackOperationGeneration();
        h->startRotationLoop();
        EXPECT_FALSE(h.probe().hasRotationTask());
        EXPECT_GT(h.probe().playbackOperationGeneration(), generation) << "the generation is still raised";
        c.leave(h);
        h->startRotationLoop();
        EXPECT_TRUE(h.probe().hasRotationTask());
    }
}

TEST_F(AppRuntimeRotationTest, WithTheSampleOnScreenAPassAdvancesTheSampleWithoutTheFeed)
{
    HarnessOptions options;
    options.recordingSleep = true;
    // The feed offers the sample, so start-up shows it instead of fetching a batch.
    options.allowsLocalExperience = true;
    options.sampleWords = sampleWords(3);
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    ASSERT_TRUE(h.probe().isShowingLocalExperience());
    const std::string first = h->currentWord().word;
    // With no settings file, the default 3 s interval is the rotation wait.
    ASSERT_TRUE(waitUntil([&] { return h.sleep.release(seconds(3)) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return h->currentWord().word != first; }));
    // One pass moves the sample index from 0 to 1 with no network request.
    EXPECT_EQ(h.probe().localExperienceIndex(), 1);
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), 0u);
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::anonymousSessionPath), 0u);
}

// --- Learning recovery ---

TEST_F(AppRuntimeRotationTest, TransientFailuresAreRetriedAfter3And10And30SecondsThenNoMore)
{
    ServiceFault unavailable;
    // Four failures: the first load and all three retries fail.
    service.failNext(StatefulZentroviaService::batchPath, unavailable, 4);
    RuntimeHarness& h = makeWithRecordingSleep();
    // Recovery waits are released as soon as they are requested, while rotation waits stay held.
    h.sleep.releaseWhen([](milliseconds wait) { return wait != kRotationWait; });
    h.startAndSettle();

    ASSERT_TRUE(waitUntil(
        [&] { return h.requestsTo(StatefulZentroviaService::batchPath) == 4 && !h.probe().hasRecoveryTask(); }));
    // Three retries with growing delays. Once the third fails no fourth is scheduled, and the
    // attempt counter stays at 3.
    EXPECT_EQ(
        h.sleep.requestedExcept(kRotationWait), (std::vector<milliseconds>{seconds(3), seconds(10), seconds(30)}));
    EXPECT_EQ(h.probe().recoveryAttempt(), 3);
    EXPECT_EQ(h->syncState(), ClientSyncState::blocked);
    EXPECT_FALSE(h->contentReady());
    settle();
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), 4u) << "the budget is used up";
}

TEST_F(AppRuntimeRotationTest, ASuccessfulRetryShowsTheWordResetsTheBudgetAndReloadsThePage)
{
    ServiceFault unavailable;
    // Only the first batch request fails; the retry succeeds.
    service.failNext(StatefulZentroviaService::batchPath, unavailable, 1);
    RuntimeHarness& h = makeWithRecordingSleep();
    h.startAndSettle();
    ASSERT_TRUE(waitUntil([&] { return h.probe().hasRecoveryTask(); }));
    // Entering recovery has already raised the settings page reload token to 1.
    EXPECT_EQ(h->settingsWebReloadToken(), 1);
    EXPECT_EQ(h.probe().recoveryAttempt(), 1);

    // Releasing the 3 s wait runs the first retry.
    ASSERT_TRUE(waitUntil([&] { return h.sleep.release(seconds(3)) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return h->contentReady(); }));
    EXPECT_EQ(h->currentWord().word, "word1");
    EXPECT_EQ(h.probe().recoveryAttempt(), 0);
    EXPECT_FALSE(h.probe().hasRecoveryTask());
    EXPECT_EQ(h->settingsWebReloadToken(), 2) << "a retry that is no longer retryable reloads the page";
    EXPECT_TRUE(h.probe().hasRotationTask());
}

TEST_F(AppRuntimeRotationTest, TheServicesRetryTimeDelaysTheFirstRetry)
{
    ServiceFault busy;
    // A 429 with a retry time of 45 s; this is longer than the 3 s budget delay, so it decides the
    // wait.
    busy.status = 429;
    busy.retryAfter = "45";
    service.failNext(StatefulZentroviaService::batchPath, busy, 1);
    RuntimeHarness& h = makeWithRecordingSleep();
    h.startAndSettle();
    ASSERT_TRUE(waitUntil([&] { return !h.sleep.requestedExcept(kRotationWait).empty(); }));
    const milliseconds wait = h.sleep.requestedExcept(kRotationWait).front();
    // The lower bound allows for the time spent between the answer and the sleep request.
    EXPECT_GT(wait, seconds(40));
    EXPECT_LE(wait, seconds(45));
}

TEST_F(AppRuntimeRotationTest, AFarRetryTimeIsOneLongWaitAndNoImmediateRetry)
{
    ServiceFault busy;
    busy.status = 429;
    // A far-future HTTP date as the retry time.
    busy.retryAfter = "Wed, 01 Jan 2200 00:00:00 GMT";
    service.failNext(StatefulZentroviaService::batchPath, busy, 1);
    RuntimeHarness& h = makeWithRecordingSleep();
    // Waits shorter than a day are released so that any early retry would show up; the long wait
    // stays held.
    h.sleep.releaseWhen([](milliseconds wait) { return wait != kRotationWait && wait < std::chrono::hours(24); });
    h.startAndSettle();
    ASSERT_TRUE(waitUntil([&] { return !h.sleep.requestedExcept(kRotationWait).empty(); }));
    settle();
    const auto waits = h.sleep.requestedExcept(kRotationWait);
    ASSERT_EQ(waits.size(), 1u);
    // More than 170 years, so the date was honoured rather than cut down to a short delay.
    EXPECT_GT(waits.front(), std::chrono::hours(24 * 365 * 170));
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), 1u) << "no retry before that time";
    EXPECT_TRUE(h.probe().hasRecoveryTask());
}

TEST_F(AppRuntimeRotationTest, TheProgramsSleepTakesAFarWaitAndEndsAtOnceWhenCancelled)
{
    // Uses the services' default sleep, not the harness's recording one.
    RuntimeServices services;
    services.fillDefaults();
    CancelToken cancel;
    // Rounded up to whole milliseconds, counting from now until the start of that year.
    const milliseconds farWait = std::chrono::ceil<milliseconds>(
        std::chrono::sys_days(std::chrono::year(2200) / 1 / 1) - std::chrono::system_clock::now());
    std::optional<bool> result;
    // The coroutine stores the sleep's result, so the test can see whether the sleep has ended and
    // how.
    auto sleeper = [](RuntimeServices::SleepFunction sleep, milliseconds wait, CancelToken token,
                       std::optional<bool>& out) -> QCoro::Task<void> { out = co_await sleep(wait, token); };
    auto task = sleeper(services.sleep, farWait, cancel, result);

    // Still waiting a second later (a single timer would have refused the interval).
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(result);

    cancel.cancel();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // A cancelled sleep yields false.
    EXPECT_FALSE(*result);
}

TEST_F(AppRuntimeRotationTest, RecoveryIsCancelledByAnAnswerThatIsNotRetryableOrASignOut)
{
    RuntimeHarness& h = makeWithRecordingSleep();
    PlaybackSnapshot retryable;
    retryable.hasCredential = true;
    retryable.lastError = "暂时无法连接 Zentrovia，当前没有可用批次：服务暂时不可用。";
    retryable.canRetryLearning = true;

    h->apply(retryable, false, true, std::nullopt);
    EXPECT_TRUE(h.probe().hasRecoveryTask());
    EXPECT_EQ(h.probe().recoveryAttempt(), 1);
    h->apply(retryable, false, true, std::nullopt);
    EXPECT_EQ(h.probe().recoveryAttempt(), 1) << "one retry is scheduled at a time";

    PlaybackSnapshot settled = retryable;
    settled.canRetryLearning = false;
    h->apply(settled, false, true, std::nullopt);
    EXPECT_FALSE(h.probe().hasRecoveryTask());
    EXPECT_EQ(h.probe().recoveryAttempt(), 0);

    h->apply(retryable, false, true, std::nullopt);
    ASSERT_TRUE(h.probe().hasRecoveryTask());
    // Requiring explicit login acts as a sign-out and drops the scheduled retry.
    h->requireExplicitLogin(false);
    EXPECT_FALSE(h.probe().hasRecoveryTask());
    h->apply(retryable, false, true, std::nullopt);
    EXPECT_FALSE(h.probe().hasRecoveryTask()) << "nothing is scheduled while signed out";
    settle();
    // The runtime was never started and each scheduled retry was cancelled, so no batch request
    // ever reached the service.
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), 0u);
}

TEST_F(AppRuntimeRotationTest, ARetryOfAScopeChangeCountsOnlyWhileThatChangeIsPending)
{
    RuntimeHarness& h = makeWithRecordingSleep();
    h.startAndSettle();
    ASSERT_EQ(h->currentWord().word, "word1");
    // A learning-start launch stops rotation and leaves its change pending.
    const std::string token = makeLowercaseUUID();
    // Rotation is stopped first, as a learning-start launch does, so only the retry could restart
    // it.
    h->stopAutomaticPlayback();
    h.probe().setPendingWebSelection(token);
    PlaybackSnapshot retryable;
    retryable.hasCredential = true;
    retryable.lastError = "澄屿同步失败，当前没有可用批次：服务暂时不可用。";
    retryable.canRetryLearning = true;
    // The retry is tied to this token.
    h->apply(retryable, false, true, token);
    ASSERT_TRUE(h.probe().hasRecoveryTask());

    // Another scope change replaces this one before the retry wakes.
    h.probe().setPendingWebSelection(makeLowercaseUUID());
    const qint64 playbackToken = h->playbackSyncToken();
    ASSERT_TRUE(waitUntil([&] { return h.sleep.release(seconds(3)) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !h.probe().hasRecoveryTask(); }));
    settle();
    EXPECT_EQ(h->playbackSyncToken(), playbackToken) << "its answer is dropped";
    EXPECT_FALSE(h.probe().hasRotationTask()) << "and rotation is not restarted";
}

} // namespace
} // namespace tovrin::test
