#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <cstddef>
#include <deque>

namespace tovrin::support {

// A first-come, first-served lock that coroutines may hold across suspension points.
//
// `co_await mutex.lock()` answers a `Guard` that holds the lock until it is destroyed or
// unlocked, on every path (exceptions included). Releasing with waiters hands the lock to the
// oldest one without ever dropping it: the flag stays set and that waiter is resumed by a call
// posted to the owner's thread (never inline), so a caller that arrives between the release and
// the resumption queues behind it. A waiter stays queued until it is served; there is no
// time-out and no cancellation.
//
// Confined to the owner's thread. A waiter still queued when the owner is destroyed is never
// resumed.
class AsyncMutex {
public:
    class Guard;
    class Acquire;

    // `owner` is the context of the posted resumptions; it must outlive the mutex's use.
    explicit AsyncMutex(QObject* owner);

    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // The awaitable that takes the lock: at once when it is free, else after every earlier
    // waiter.
    [[nodiscard]] Acquire lock() noexcept;

    bool isLocked() const noexcept { return locked_; }
    // How many coroutines wait for the lock.
    std::size_t waiterCount() const noexcept { return waiters_.size(); }

    // Holds the lock of one mutex; move-only.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

        // Releases the lock now; later calls and the destructor do nothing.
        void unlock() noexcept;
        // Whether this guard still holds the lock of `mutex`.
        bool holds(const AsyncMutex& mutex) const noexcept { return mutex_ == &mutex; }

    private:
        friend class Acquire;
        explicit Guard(AsyncMutex* mutex) noexcept
            : mutex_(mutex)
        { }
        AsyncMutex* mutex_ = nullptr;
    };

    // The awaiter of `lock()`.
    class Acquire {
    public:
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Guard await_resume() noexcept { return Guard(&mutex_); }

    private:
        friend class AsyncMutex;
        explicit Acquire(AsyncMutex& mutex) noexcept
            : mutex_(mutex)
        { }
        AsyncMutex& mutex_;
    };

private:
    void release() noexcept;

    QPointer<QObject> owner_;
    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

} // namespace tovrin::support
