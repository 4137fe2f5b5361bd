/*
 * Checks sleepFor, which waits for a duration on a chosen clock. It answers true when the wait
 * runs to its end and false when the cancel token ends it first. Each test repeats its checks for
 * both clocks in the table below.
 */
#include "support/SleepFor.h"

#include "fakes/TaskRunner.h"
#include "support/CancelToken.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

namespace tovrin::support {
namespace {

using namespace std::chrono_literals;

struct SleepCase {
    const char* name;
    SleepClock clock;
};

const SleepCase clocks[] = {
    {"steady", SleepClock::steady},
    {"continuous", SleepClock::continuous},
};

TEST(SleepForTest, AShortSleepRunsToItsEnd)
{
    for (const SleepCase& c : clocks) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(test::awaitTask(sleepFor(20ms, {}, c.clock)));
        // Never early (the clocks agree while the computer runs).
        EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
        // A zero duration still counts as running to its end.
        EXPECT_TRUE(test::awaitTask(sleepFor(0ms, {}, c.clock)));
    }
}

TEST(SleepForTest, CancellingEndsEvenVeryLongSleepsEarly)
{
    // An hour, and thirty days: far beyond what one Qt timer accepts (~24.8 days).
    for (const auto duration : {std::chrono::milliseconds(1h), std::chrono::milliseconds(24h * 30)}) {
        for (const SleepCase& c : clocks) {
            SCOPED_TRACE(c.name);
            CancelToken cancel;
            // The cancel is posted before the sleep is awaited, so it fires on the first turn of
            // the event loop that the await runs.
            QTimer::singleShot(0, [cancel] { cancel.cancel(); });
            EXPECT_FALSE(test::awaitTask(sleepFor(duration, cancel, c.clock)));
        }
    }
}

TEST(SleepForTest, AnAlreadyCancelledTokenAnswersAtOnce)
{
    for (const SleepCase& c : clocks) {
        SCOPED_TRACE(c.name);
        CancelToken cancel;
        cancel.cancel();
        EXPECT_FALSE(test::awaitTask(sleepFor(1h, cancel, c.clock)));
    }
}

} // namespace
} // namespace tovrin::support
