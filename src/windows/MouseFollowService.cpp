/*
 * Turns pointer movement into `PanelPoint` callbacks that skip unchanged positions. `start`
 * delivers once, subscribes to raw motion when an `X11RawInput` is given, installs an
 * application-wide `LocalMonitor`, and starts a timer only when there is no raw subscription.
 * Every source calls `emitCurrentLocation`, which reads the cursor, converts it through
 * `ScreenSpace` and compares it with `lastLocation_`. `stop`, also called by the destructor, drops
 * every source and the last position.
 */
#include "windows/MouseFollowService.h"

#include "windows/ScreenSpace.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovrin {

// Sees the mouse moves of every window of the application (an application-wide event filter).
class MouseFollowService::LocalMonitor : public QObject {
public:
    explicit LocalMonitor(MouseFollowService* service)
        : service_(service)
    {
        // Removed again in the destructor, which checks the application first because it may
        // already be gone.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~LocalMonitor() override
    {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Moves with or without a button held, as they reach a window (its widgets get copies);
        // the event goes on unchanged.
        if (event->type() == QEvent::MouseMove && watched->isWindowType() && service_) {
            service_->emitCurrentLocation();
        }
        return false;
    }

private:
    QPointer<MouseFollowService> service_;
};

MouseFollowService::MouseFollowService(std::function<void(PanelPoint)> onMove, std::shared_ptr<X11RawInput> rawInput)
    : onMove_(std::move(onMove))
    , rawInput_(std::move(rawInput))
{ }

MouseFollowService::~MouseFollowService()
{
    stop();
}

bool MouseFollowService::isStarted() const noexcept
{
    // Any one of the three sources counts as started; `stop` resets all of them.
    return globalMonitor_ || localMonitor_ || fallbackTimer_;
}

std::optional<std::chrono::milliseconds> MouseFollowService::fallbackTimerInterval() const
{
    if (!fallbackTimer_) {
        return std::nullopt;
    }
    return fallbackTimer_->intervalAsDuration();
}

void MouseFollowService::start()
{
    if (isStarted()) {
        return;
    }
    // The first position is delivered before any source exists, and it becomes `lastLocation_`.
    emitCurrentLocation();
    if (rawInput_) {
        QPointer<MouseFollowService> self(this);
        // The subscription is kept in `globalMonitor_` until `stop` resets it. The `QPointer`
        // guards a batch that arrives after the service is gone.
        globalMonitor_ = rawInput_->subscribe(X11RawInput::rawMotion, [self](std::span<const X11RawInput::Event>) {
            // One read of the pointer for all the movements of one batch.
            if (self) {
                self->emitCurrentLocation();
            }
        });
    }
    localMonitor_ = std::make_unique<LocalMonitor>(this);
    // `globalMonitor_` is set only when `rawInput_` is non-null, so the timer runs exactly when
    // there is no raw input.
    if (!globalMonitor_) {
        startFallbackTimer();
    }
}

void MouseFollowService::stop()
{
    fallbackTimer_.reset();
    globalMonitor_.reset();
    localMonitor_.reset();
    // Forgetting the last position means the first delivery of the next `start` is not dropped as
    // a duplicate.
    lastLocation_.reset();
}

std::chrono::duration<double> MouseFollowService::fallbackInterval(std::span<const double> refreshRates)
{
    double fastest = 0;
    for (const double rate : refreshRates) {
        // Non-finite rates are ignored, and rates of zero or below never rise above the starting
        // 0.
        if (std::isfinite(rate)) {
            fastest = std::max(fastest, rate);
        }
    }
    // Examples: {60, 144} gives 1/120 s; {75} gives 1/75 s, which is set as 13 ms; {59.9} or an
    // empty list gives 1/60 s.
    if (!refreshRates.empty() && fastest > 60) {
        return std::chrono::duration<double>(1.0 / std::min(fastest, 120.0));
    }
    return std::chrono::duration<double>(1.0 / 60.0);
}

void MouseFollowService::startFallbackTimer()
{
    std::vector<double> rates;
    for (const QScreen* screen : QGuiApplication::screens()) {
        rates.push_back(screen->refreshRate());
    }
    const auto interval = fallbackInterval(rates);
    // The timer has no Qt parent and is owned only by the `unique_ptr`, so `stop` deletes it.
    fallbackTimer_ = std::make_unique<QTimer>();
    fallbackTimer_->setTimerType(Qt::PreciseTimer);
    // A timer counts whole milliseconds: 1/120 s samples every 8 ms, 1/60 s every 17 ms.
    fallbackTimer_->setInterval(std::chrono::round<std::chrono::milliseconds>(interval));
    QPointer<MouseFollowService> self(this);
    connect(fallbackTimer_.get(), &QTimer::timeout, this, [self] {
        if (self) {
            self->emitCurrentLocation();
        }
    });
    fallbackTimer_->start();
}

void MouseFollowService::emitCurrentLocation()
{
    // The global cursor position is converted into `ScreenSpace` coordinates.
    const QPointF position = ScreenSpace::current().fromGlobal(QPointF(QCursor::pos()));
    const PanelPoint location{position.x(), position.y()};
    // The exact comparison drops only positions identical to the last one.
    if (lastLocation_ && lastLocation_->x == location.x && lastLocation_->y == location.y) {
        return;
    }
    lastLocation_ = location;
    if (onMove_) {
        onMove_(location);
    }
}

} // namespace tovrin
