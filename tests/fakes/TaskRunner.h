#pragma once

#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovrin::test {

// The exception a task ended with, if any.
struct TaskFailure {
    std::exception_ptr error;

    // The exception as E, or nullptr when the task did not fail with an E.
    template <typename E>
    const E* errorAs() const
    {
        if (!error) {
            return nullptr;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            // The object lives as long as `error` holds it.
            return &e;
        } catch (...) {
            return nullptr;
        }
    }
};

// What a task ended with: its value or the exception it threw.
template <typename T>
struct TaskOutcome : TaskFailure {
    std::optional<T> value;
};

template <>
struct TaskOutcome<void> : TaskFailure {
    bool finished = false;
};

namespace detail {

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, TaskOutcome<T>& outcome, QEventLoop& loop, bool& done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.finished = true;
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace detail

// Runs the event loop until the task has finished; never throws the task's exception.
template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    QEventLoop loop;
    bool done = false;
    auto collector = detail::collect<T>(std::move(task), outcome, loop, done);
    if (!done) {
        loop.exec();
    }
    return outcome;
}

// Runs the event loop until the task has finished; gives its value or rethrows its exception.
template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    auto outcome = runTask(std::move(task));
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

} // namespace tovrin::test
