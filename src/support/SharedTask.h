#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovrin::support {

// One task whose outcome several parties await, before or after it ended: each gets a copy of
// the value or the exception. Awaiters are resumed by calls posted to the context's thread, in
// the order they began to wait. Copies share one task. Confined to the context's thread.
template <typename T>
class SharedTask {
public:
    using Factory = std::function<QCoro::Task<T>()>;

    // An empty handle: not valid, never to be awaited.
    SharedTask() = default;

    // Calls `factory()` once the event loop of `context`'s thread has taken a turn, so that the
    // caller has stored the handle before any of the task runs. When `context` is gone by
    // then, or before the outcome is delivered, the task does not run or its awaiters are not
    // resumed.
    static SharedTask start(QObject* context, Factory factory)
    {
        SharedTask task;
        task.state_ = std::make_shared<State>();
        task.state_->context = context;
        QMetaObject::invokeMethod(
            context,
            [state = task.state_, factory = std::move(factory)]() mutable { drive(state, std::move(factory)); },
            Qt::QueuedConnection);
        return task;
    }

    bool isValid() const noexcept { return state_ != nullptr; }
    // Whether the task has ended (its awaiters may not have been resumed yet).
    bool isFinished() const noexcept { return state_ && state_->finished; }

    class Awaiter {
    public:
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiter)
        {
            if (state_->finished) {
                state_->post(awaiter);
            } else {
                state_->waiters.push_back(awaiter);
            }
        }
        T await_resume() const
        {
            if (state_->error) {
                std::rethrow_exception(state_->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return *state_->value;
            }
        }

    private:
        friend class SharedTask;
        explicit Awaiter(std::shared_ptr<typename SharedTask::State> state)
            : state_(std::move(state))
        { }
        std::shared_ptr<typename SharedTask::State> state_;
    };

    // Waits for the outcome: the value (a copy) or the task's exception.
    Awaiter operator co_await() const noexcept { return Awaiter(state_); }

private:
    struct Empty { };
    struct State {
        QPointer<QObject> context;
        bool finished = false;
        std::conditional_t<std::is_void_v<T>, Empty, std::optional<T>> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        void post(std::coroutine_handle<> awaiter)
        {
            if (context) {
                QMetaObject::invokeMethod(
                    context.data(), [awaiter] { awaiter.resume(); }, Qt::QueuedConnection);
            }
        }
    };

    static QCoro::Task<void> drive(std::shared_ptr<State> state, Factory factory)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await factory();
            } else {
                state->value.emplace(co_await factory());
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        for (const auto awaiter : std::exchange(state->waiters, {})) {
            state->post(awaiter);
        }
    }

    std::shared_ptr<State> state_;
};

} // namespace tovrin::support
