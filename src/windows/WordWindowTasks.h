#pragma once

#include "support/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace tovrin::wordwindows {

// The two waits of the word windows' tasks (flash steps, the second fitting pass). Both resume
// their task from the event loop, never inside the caller.

// Sleeps for `duration` on the steady clock (support::sleepFor); true when all of it passed,
// false when `cancel` cut it short (at once when the token already is cancelled).
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancelToken cancel);

// How many of the waits above are in progress (a task that has not resumed yet).
int pendingWaits() noexcept;

// Lets the event loop handle what is already queued (layout requests among it), then resumes.
QCoro::Task<void> yieldToEventLoop();

} // namespace tovrin::wordwindows
