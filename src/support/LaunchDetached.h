#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

namespace tovrin::support {

namespace detail {

// Awaits the task the factory makes and swallows whatever it throws.
QCoro::Task<void> runDetached(std::function<QCoro::Task<void>()> factory);

} // namespace detail

// Starts `factory()` as a task of its own, later than the caller: first the event loop of
// `context`'s thread takes a turn (QCoro tasks start eagerly; this one starts only once the
// launching code has finished). The work is dropped when `context` is gone by then. Every
// exception of the task is caught and dropped; nobody awaits it. The factory is called once,
// on `context`'s thread, and must not be a capturing lambda coroutine itself: let it call a
// coroutine function that takes its arguments by value.
template <typename Factory>
void launchDetached(QObject* context, Factory factory)
{
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, factory = std::move(factory)]() mutable {
            if (!guard) {
                return;
            }
            detail::runDetached(std::function<QCoro::Task<void>()>(std::move(factory)));
        },
        Qt::QueuedConnection);
}

} // namespace tovrin::support
