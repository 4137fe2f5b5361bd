#include "windows/WordWindowTasks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <coroutine>
#include <memory>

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

// Waits on a precise single-shot timer or until the token is cancelled, whichever comes first, and
// resumes the waiting coroutine once, by a posted call. Its state stays in place (on the heap)
// while the coroutine is suspended.
class TimerWait {
public:
    TimerWait(std::chrono::milliseconds duration, CancelToken cancel)
        : state_(std::make_shared<State>(duration, std::move(cancel)))
    { }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        State* state = state_.get();
        state->waiter = waiter;
        QObject::connect(&state->timer, &QTimer::timeout, [state] { state->finish(false); });
        state->timer.start(state->duration);
        // Registered last: a token already cancelled finishes the wait at once.
        state->registration = state->cancel.onCancel([state] { state->finish(true); });
    }
    // True when the whole duration passed.
    bool await_resume() const noexcept { return !state_->cut; }

private:
    struct State {
        State(std::chrono::milliseconds waitFor, CancelToken token)
            : duration(waitFor)
            , cancel(std::move(token))
        {
            timer.setSingleShot(true);
            timer.setTimerType(Qt::PreciseTimer);
        }

        void finish(bool cancelled)
        {
            if (finished) {
                return;
            }
            finished = true;
            cut = cancelled;
            timer.stop();
            const std::coroutine_handle<> resumed = waiter;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resumed] { resumed.resume(); }, Qt::QueuedConnection);
        }

        std::chrono::milliseconds duration;
        CancelToken cancel;
        QTimer timer;
        std::coroutine_handle<> waiter;
        CancelToken::Registration registration;
        bool finished = false;
        bool cut = false;
    };

    // Shared, so that the wait can be handed over by copy; one wait, one state.
    std::shared_ptr<State> state_;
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
    co_return co_await TimerWait(duration, std::move(cancel));
}

QCoro::Task<void> yieldToEventLoop()
{
    const CountedWait counted;
    co_await PostedResumption{};
}

} // namespace tovrin::wordwindows
