#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace tovrin {

// Runs `action(*object)` on the main thread later, while the object still exists; callable
// from any thread. The weak pointer must have been made on the main thread (copies of it may
// travel); it is read only there. The application object is the target of the posted call, as
// it outlives every object of the program.
template <typename T, typename Action>
void postToMainThread(const QPointer<T>& object, Action action)
{
    QObject* target = QCoreApplication::instance();
    if (!target) {
        return;
    }
    QMetaObject::invokeMethod(
        target,
        [object, action = std::move(action)]() mutable {
            if (object) {
                action(*object);
            }
        },
        Qt::QueuedConnection);
}

} // namespace tovrin
