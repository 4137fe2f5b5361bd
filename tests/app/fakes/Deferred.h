#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tovrin::test {

// A value that arrives later, awaited by at most one coroutine at a time. The waiter is resumed
// by a call posted to the main thread's event loop, never inline. Copies share one state.
template <typename T>
class Deferred {
public:
    Deferred()
        : state_(std::make_shared<State>())
    { }

    // Sets the value once; later calls do nothing.
    void resolve(T value) const
    {
        if (state_->value) {
            return;
        }
        state_->value = std::move(value);
        if (state_->waiter) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state = state_] {
                    if (auto waiter = std::exchange(state->waiter, {})) {
                        waiter.resume();
                    }
                },
                Qt::QueuedConnection);
        }
    }

    bool isResolved() const noexcept { return state_->value.has_value(); }
    // Whether both are copies of one value.
    bool sharesStateWith(const Deferred& other) const noexcept { return state_ == other.state_; }

    struct Awaiter {
        std::shared_ptr<typename Deferred::State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
        T await_resume() const { return *state->value; }
    };
    Awaiter operator co_await() const noexcept { return Awaiter{state_}; }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_;
};

} // namespace tovrin::test
