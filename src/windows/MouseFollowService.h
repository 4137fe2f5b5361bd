#pragma once

#include "platform/x11/X11RawInput.h"
#include "windows/KVTPanelEdges.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QTimer;

namespace tovrin {

// Pointer positions from anywhere on the desktop, in screen coordinates (y upwards), never the
// same position twice in a row. While started, every pointer movement the desktop reports (raw
// motion of the master pointer through X11RawInput) or the application sees (its own mouse moves)
// makes it read the pointer once and deliver the position when it changed; without the raw
// events it samples the pointer on a timer at the display rate. Main thread only.
class MouseFollowService : public QObject {
    Q_OBJECT
public:
    // Delivers to `onMove`. `rawInput` (shared with other subscribers; may be null) supplies the
    // desktop's pointer movements; without it the timer samples.
    MouseFollowService(std::function<void(PanelPoint)> onMove, std::shared_ptr<X11RawInput> rawInput);
    ~MouseFollowService() override;

    // Delivers the current position at once and then each new one; nothing while already started.
    void start();
    // Ends delivering and forgets the last position, so that the next start delivers it again.
    void stop();

    bool isStarted() const noexcept;
    // Which source runs while started: the desktop's raw motion, or the sampling timer.
    bool hasGlobalMonitor() const noexcept { return globalMonitor_.has_value(); }
    bool hasFallbackTimer() const noexcept { return fallbackTimer_ != nullptr; }
    // The sampling timer's interval while it runs.
    std::optional<std::chrono::milliseconds> fallbackTimerInterval() const;

    // The sampling interval for screens of these refresh rates: 1 / min(fastest, 120) s when the
    // fastest is above 60 per second, else 1/60 s (also with no screen).
    static std::chrono::duration<double> fallbackInterval(std::span<const double> refreshRates);

private:
    class LocalMonitor;

    void emitCurrentLocation();
    void startFallbackTimer();

    std::unique_ptr<QTimer> fallbackTimer_;
    std::optional<X11RawInput::Subscription> globalMonitor_;
    std::unique_ptr<LocalMonitor> localMonitor_;
    std::optional<PanelPoint> lastLocation_;
    std::function<void(PanelPoint)> onMove_;
    std::shared_ptr<X11RawInput> rawInput_;
};

} // namespace tovrin
