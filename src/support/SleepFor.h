#pragma once

#include "support/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace tovrin::support {

// The clock a sleep counts on.
enum class SleepClock {
    // Counts only while the computer runs (CLOCK_MONOTONIC, a precise Qt timer).
    steady,
    // Keeps counting while the computer sleeps (CLOCK_BOOTTIME, a timerfd watched by the
    // event loop).
    continuous,
};

// Sleeps for `duration` on `clock`; answers true when all of it passed and false when `cancel`
// cut it short (at once when the token already is cancelled). Long waits are slept in chunks of
// at most a day, so no timer is ever handed an interval it refuses. The calling thread needs a
// running event loop; the sleeper is resumed by a call posted to that thread.
QCoro::Task<bool> sleepFor(
    std::chrono::milliseconds duration, CancelToken cancel = {}, SleepClock clock = SleepClock::steady);

} // namespace tovrin::support
