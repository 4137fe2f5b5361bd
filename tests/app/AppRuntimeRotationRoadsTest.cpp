// The runtime's rotation roads that no word shows: a pass while there is no content, the wait
// before a retry when the service's retry time has already passed, and resuming after a pause.

#include "RuntimeHarness.h"

#include <algorithm>

namespace tovrin::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class AppRuntimeRotationRoadsTest : public RuntimeTest {
protected:
    // Records sleeps instead of waiting and uses the slow rotation settings, so each rotation wait
    // is released by hand and no pass runs on its own.
    RuntimeHarness& makeWithRecordingSleep()
    {
        HarnessOptions options;
        options.recordingSleep = true;
        options.settingsFile = slowRotation();
        return make(options);
    }

    // Counts only waits of exactly the rotation length, which keeps recovery waits of other
    // lengths out of the tally.
    static long rotationWaits(const RuntimeHarness& h)
    {
        const auto waits = h.sleep.requested();
        return std::count(waits.begin(), waits.end(), kRotationWait);
    }
};

TEST_F(AppRuntimeRotationRoadsTest, APassWithoutContentNeverAsksTheFeed)
{
    // Every batch holds one word: any advance of the feed fetches the next batch.
    service.setBatchSize(1);
    RuntimeHarness& h = makeWithRecordingSleep();
    h.startAndSettle();
    ASSERT_TRUE(h->contentReady());
    ASSERT_TRUE(h.probe().hasRotationTask());
    // Baseline of batch requests made during start-up; later checks compare against it.
    const std::size_t batches = h.requestsTo(StatefulZentroviaService::batchPath);

    PlaybackSnapshot nothing;
    nothing.hasCredential = true;
    nothing.libraryTitle = "等待服务器内容";
    // A snapshot with no display leaves the runtime signed in but without content.
    h->apply(nothing, false, false, std::nullopt);
    ASSERT_FALSE(h->contentReady());
    // release reports how many waits of that length it let go, so polling until it returns 1 also
    // waits for the pass to be asleep.
    ASSERT_TRUE(waitUntil([&] { return h.sleep.release(kRotationWait) == 1; }));
    // The loop goes on to its next wait without a word.
    ASSERT_TRUE(waitUntil([&] { return rotationWaits(h) == 2; }));
    // The count is still the start-up baseline.
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), batches);

    // With content again, the next pass does ask it.
    PlaybackSnapshot word;
    word.display = WordDisplay();
    word.display->word = "word1";
    word.currentItemID = itemID(1);
    word.hasCredential = true;
    h->apply(word, false, false, std::nullopt);
    ASSERT_TRUE(h->contentReady());
    ASSERT_TRUE(waitUntil([&] { return h.sleep.release(kRotationWait) == 1; }));
    // With a batch size of one, this pass's advance needs exactly one new batch request.
    EXPECT_TRUE(waitUntil([&] { return h.requestsTo(StatefulZentroviaService::batchPath) == batches + 1; }));
}

TEST_F(AppRuntimeRotationRoadsTest, ARetryWaitsTheLaterOfTheBudgetsDelayAndTheServicesTime)
{
    struct Case {
        const char* name;
        std::chrono::system_clock::duration retryIn;
        milliseconds atLeast;
        milliseconds atMost;
    };
    // A retry time an hour in the past gives way to the 3 s budget delay. One 20 s ahead outweighs
    // that delay, but time passes between computing the retry time and scheduling the wait, so the
    // measured wait can fall a little under 20 s, hence the 15 s floor.
    const Case cases[] = {
        {"a retry time already passed", -std::chrono::hours(1), seconds(3), seconds(3)},
        {"a retry time 20 s ahead", seconds(20), seconds(15), seconds(20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = makeWithRecordingSleep();
        h.startAndSettle();
        PlaybackSnapshot failed;
        failed.hasCredential = true;
        failed.libraryTitle = "等待服务器内容";
        failed.lastError = "暂时无法取得澄屿学习内容：服务暂时不可用。";
        failed.canRetryLearning = true;
        failed.learningRetryAt = std::chrono::system_clock::now() + c.retryIn;
        h->apply(failed, false, false, std::nullopt);
        // Any wait other than the rotation length is the recovery wait that apply scheduled.
        ASSERT_TRUE(waitUntil([&] { return !h.sleep.requestedExcept(kRotationWait).empty(); }));
        const auto waits = h.sleep.requestedExcept(kRotationWait);
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_GE(waits.front(), c.atLeast);
        EXPECT_LE(waits.front(), c.atMost);
        EXPECT_TRUE(h.probe().hasRecoveryTask());
    }
}

TEST_F(AppRuntimeRotationRoadsTest, PausingAndResumingSayWhichAndRestartTheRotation)
{
    RuntimeHarness& h = makeWithRecordingSleep();
    h.startAndSettle();
    ASSERT_TRUE(h->contentReady());
    h->togglePause();
    EXPECT_TRUE(h->settings().paused);
    EXPECT_EQ(h->statusText(), QStringLiteral("已暂停轮换"));
    // After pausing, any rotation task still held must be cancelled.
    EXPECT_FALSE(h.probe().hasRotationTask() && !h.probe().rotationCancelled());

    h->togglePause();
    EXPECT_FALSE(h->settings().paused);
    EXPECT_EQ(h->statusText(), QStringLiteral("已继续轮换"));
    // Resuming starts a fresh loop that is not cancelled.
    EXPECT_TRUE(h.probe().hasRotationTask() && !h.probe().rotationCancelled());
}

} // namespace
} // namespace tovrin::test
