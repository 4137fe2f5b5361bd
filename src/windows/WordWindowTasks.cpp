#include "windows/WordWindowTasks.h"

#include "support/SleepFor.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace tovrin::wordwindows {

namespace {

int waits = 0;

// Counts one wait from its start to the resumption of its task.
struct CountedWait {
    CountedWait() noexcept { ++waits; }
    ~CountedWait() { --waits; }
    CountedWait(const CountedWait&) = delete;
    CountedWait& operator=(const CountedWait&) = delete;
};

// Resumes the awaiting coroutine by a call posted to the application's event loop.
struct PostedResumption {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

} // namespace

int pendingWaits() noexcept
{
    return waits;
}

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancelToken cancel)
{
    if (cancel.isCancelled()) {
        co_return false;
    }
    const CountedWait counted;
    co_return co_await support::sleepFor(duration, std::move(cancel));
}

QCoro::Task<void> yieldToEventLoop()
{
    const CountedWait counted;
    co_await PostedResumption{};
}

} // namespace tovrin::wordwindows
