/*
 * Suspends a coroutine until a time limit, a readiness predicate or a cancellation ends the wait,
 * whichever comes first. The awaitable holds a shared Watcher, so copies made by the coroutine
 * machinery all drive the same wait. `await_suspend` calls `start`, which installs event filters
 * on the watched objects, registers for cancellation and starts a single-shot precise timer. The
 * timer, the cancel callback and the filter all funnel into `end`, which acts only once and posts
 * the resume.
 */
#include "capture/screenshot/CaptureWait.h"

#include <QCoreApplication>
#include <QEvent>

namespace tovrin {

class CaptureWait::Watcher : public QObject {
public:
    // Watched objects are held through QPointer, so any object destroyed during the wait is
    // skipped when filters are installed or removed.
    Watcher(std::chrono::milliseconds limit, CancelToken token, std::function<bool()> ready, QList<QObject*> watched)
        : limit_(limit)
        , token_(std::move(token))
        , ready_(std::move(ready))
    {
        for (QObject* object : watched) {
            watched_.append(object);
        }
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { end(); });
    }

    ~Watcher() override
    {
        for (const QPointer<QObject>& object : std::as_const(watched_)) {
            if (object) {
                object->removeEventFilter(this);
            }
        }
    }

    bool isOver() const { return token_.isCancelled() || (ready_ && ready_()); }

    void start(std::coroutine_handle<> awaiting)
    {
        awaiting_ = awaiting;
        for (const QPointer<QObject>& object : std::as_const(watched_)) {
            if (object) {
                object->installEventFilter(this);
            }
        }
        cancellation_ = token_.onCancel([this] { end(); });
        // The state is checked once more after the filters and the cancel callback are in place.
        // If the wait is already over, it ends without starting the timer.
        if (isOver()) {
            end();
            return;
        }
        timer_.start(limit_);
    }

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        // Readiness is re-checked after every event a watched object receives. Returning false
        // means the event is never consumed.
        if (ready_ && ready_()) {
            end();
        }
        return false;
    }

private:
    // Resumes the coroutine once, from a posted call.
    void end()
    {
        // A null handle means the wait has already ended or never started. A second trigger, such
        // as the timer firing after a cancel, therefore does nothing.
        if (!awaiting_) {
            return;
        }
        const std::coroutine_handle<> awaiting = awaiting_;
        awaiting_ = {};
        timer_.stop();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
    }

    std::chrono::milliseconds limit_;
    CancelToken token_;
    std::function<bool()> ready_;
    QList<QPointer<QObject>> watched_;
    QTimer timer_;
    CancelToken::Registration cancellation_;
    std::coroutine_handle<> awaiting_;
};

CaptureWait::CaptureWait(
    std::chrono::milliseconds limit, CancelToken token, std::function<bool()> ready, QList<QObject*> watched)
    : watcher_(std::make_shared<Watcher>(limit, std::move(token), std::move(ready), std::move(watched)))
{ }

CaptureWait::CaptureWait(const CaptureWait&) = default;

CaptureWait::~CaptureWait() = default;

bool CaptureWait::await_ready() const
{
    // Always suspends. `start` performs the immediate readiness check itself.
    return false;
}

void CaptureWait::await_suspend(std::coroutine_handle<> awaiting)
{
    watcher_->start(awaiting);
}

} // namespace tovrin
