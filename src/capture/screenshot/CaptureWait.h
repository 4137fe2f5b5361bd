#pragma once

#include "support/CancelToken.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace tovrin {

// An awaitable wait of the capture task on the main thread's event loop. It ends when the
// first of these happens: `limit` has passed (a monotonic timer), `ready` holds (checked at
// once and after every event that one of `watched` receives), or `token` is cancelled. The
// awaiting coroutine always resumes from a posted call, never inside the cancelling or the
// notifying code, so whoever ends the wait finishes its own work first.
class CaptureWait {
public:
    CaptureWait(std::chrono::milliseconds limit, CancelToken token, std::function<bool()> ready = {},
        QList<QObject*> watched = {});
    ~CaptureWait();

    // Copies share one wait (the coroutine machinery may copy the awaitable into its frame).
    CaptureWait(const CaptureWait&);
    CaptureWait& operator=(const CaptureWait&) = delete;

    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept { }

private:
    class Watcher;
    std::shared_ptr<Watcher> watcher_;
};

} // namespace tovrin
