/*
 * Implements the first-come, first-served coroutine lock: `await_ready` takes a free lock without
 * suspending, `await_suspend` queues the coroutine, and `release`, reached through a Guard's
 * unlock, either clears the flag or removes the oldest waiter and posts its resumption to the
 * owner.
 */
#include "support/AsyncMutex.h"

#include <QMetaObject>

#include <utility>

namespace tovrin::support {

AsyncMutex::AsyncMutex(QObject* owner)
    : owner_(owner)
{ }

AsyncMutex::Acquire AsyncMutex::lock() noexcept
{
    return Acquire(*this);
}

bool AsyncMutex::Acquire::await_ready() noexcept
{
    if (mutex_.locked_) {
        return false;
    }
    // An uncontended lock is taken here without suspending, so nothing is queued or posted.
    mutex_.locked_ = true;
    return true;
}

void AsyncMutex::Acquire::await_suspend(std::coroutine_handle<> waiter)
{
    // Appended at the back and served from the front, so waiters resume oldest first; a resumed
    // waiter's `await_resume` builds its Guard while the flag is still set.
    mutex_.waiters_.push_back(waiter);
}

void AsyncMutex::release() noexcept
{
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    // The flag stays set: the lock passes straight to the oldest waiter.
    const std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    if (owner_) {
        QMetaObject::invokeMethod(
            owner_.data(), [next] { next.resume(); }, Qt::QueuedConnection);
    }
}

AsyncMutex::Guard::Guard(Guard&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr))
{ }

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept
{
    // A self-move does nothing; otherwise any lock this guard held is released before it takes
    // over the other guard's.
    if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
}

AsyncMutex::Guard::~Guard()
{
    unlock();
}

void AsyncMutex::Guard::unlock() noexcept
{
    if (auto* mutex = std::exchange(mutex_, nullptr)) {
        mutex->release();
    }
}

} // namespace tovrin::support
