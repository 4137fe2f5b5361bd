#pragma once

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tovrin {

namespace detail {

template <typename T>
struct WorkerOutcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

} // namespace detail

// Runs blocking `work` on a thread of its own and resumes the caller on its own thread (which
// needs a running event loop) once it has ended: its value, or its exception rethrown. The
// work must not touch objects of the caller's thread.
template <typename T>
QCoro::Task<T> runOnWorkerThread(std::function<T()> work)
{
    auto outcome = std::make_shared<detail::WorkerOutcome<T>>();
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), work = std::move(work), outcome]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise.finish();
    }).detach();
    co_await future;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome->value);
    }
}

} // namespace tovrin
