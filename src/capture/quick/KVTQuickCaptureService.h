#pragma once

#include "capture/quick/KVTCaptureResultController.h"
#include "capture/quick/KVTQuickCapturePanelController.h"
#include "capture/quick/KVTSelectedTextReader.h"
#include "capture/quick/gestures/KVTQuickCaptureGestureRecognizer.h"
#include "capture/screenshot/KVTCaptureInitialSelectionStyle.h"
#include "capture/screenshot/KVTScreenCaptureResult.h"
#include "platform/x11/PointerEventSource.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

class KVTScreenCaptureController;

// Quick capture: while started with a sensitivity other than `off`, watches the pointer of the
// whole desktop for a gesture; on one, reads the text selected in the application in front
// and shows the capture card beside the pointer. The card's collect hands the text out through
// `onCollectText`, its screenshot starts a screenshot session. Main thread only.
class KVTQuickCaptureService : public QObject {
    Q_OBJECT
public:
    // The event masks the monitors are installed with (mouse-event type bits: moves, drags,
    // downs and ups of every button; downs only).
    static constexpr std::uint64_t captureMask = 0xE0000FE;
    static constexpr std::uint64_t cardMask = 0x200000A;
    // Least time between two samples fed to the recogniser, and the pause after a card or a
    // screenshot session closed, in seconds.
    static constexpr double sampleInterval = 0.016666666666666666;
    static constexpr double cooldown = 0.8;

    // The screenshot module as the service uses it.
    struct Screenshot {
        // Starts a session for a gesture's rectangle and trigger point (Qt global coordinates).
        std::function<void(const QRectF& bounds, const QPointF& point, KVTCaptureInitialSelectionStyle style,
            std::function<void(KVTScreenCaptureResult)> completion)>
            start;
        // Whether a session runs.
        std::function<bool()> isActive;
        // Ends a running session with `cancelled`.
        std::function<void()> cancel;
    };

    // What the service works with; every member left empty takes the real one.
    struct Collaborators {
        // Pointer events of the whole desktop (X11 raw input).
        std::shared_ptr<PointerEventSource> pointer;
        // The monotonic uptime clock, in seconds.
        std::function<double()> uptime;
        // The wall clock of capture times.
        std::function<QDateTime()> now;
        // The process id of the application in front; none without one.
        std::function<std::optional<std::int32_t>()> frontmostProcessID;
        // The frames of the screens in the platform's order (Qt global coordinates).
        std::function<QList<QRect>()> screenFrames;
        // The selected-text reader.
        std::shared_ptr<KVTSelectedTextReader> reader;
        // The screenshot module; empty: a `KVTScreenCaptureController` of the service's own.
        Screenshot screenshot;
        // How a failed screenshot is told; empty: a modal message box.
        KVTCaptureResultController::Presenter failurePresenter;
    };

    explicit KVTQuickCaptureService(Collaborators collaborators = {});
    ~KVTQuickCaptureService() override;

    // Sets the gesture sensitivity: a new recogniser, the sampling state forgotten, a running
    // read cancelled, the monitors updated; nothing when it is the current one.
    void apply(KVTShakeSensitivity sensitivity);
    // Allows monitoring and updates the monitors.
    void start();
    // Allows or forbids monitoring; the monitors change at the next `updateEventMonitors`.
    void setStarted(bool started) noexcept { isStarted_ = started; }
    // Installs or removes the monitors the state asks for: the capture mask while started with
    // a sensitivity other than `off`, else the card mask while the card is shown, else none.
    void updateEventMonitors();
    // Removes the monitors, cancels a read, closes the card and cancels a screenshot session.
    void stop();

    // Called with the text and the capture time for each collect on the card.
    std::function<void(const std::string& text, const QDateTime& capturedAt)> onCollectText;
    // Called when the card's settings button is chosen.
    std::function<void()> onOpenSensitivitySettings;

    // The mask the installed monitors were made with; 0 when none is installed.
    std::uint64_t monitoredEvents() const noexcept { return monitoredEvents_; }
    bool isStarted() const noexcept { return isStarted_; }
    const KVTQuickCaptureGestureRecognizer& recognizer() const noexcept { return recognizer_; }
    KVTQuickCapturePanelController& card() noexcept { return card_; }
    // Whether a selection read runs.
    bool isReading() const noexcept { return selectionTask_.has_value(); }
    // The last recognised gesture's rectangle and point; none after a screenshot took it.
    struct GestureContext {
        QRectF bounds;
        QPointF point;
    };
    const std::optional<GestureContext>& gestureContext() const noexcept { return gestureContext_; }
    double cooldownUntil() const noexcept { return cooldownUntil_; }

private:
    struct SelectionTask {
        std::uint64_t id = 0;
        KVTSelectedTextReader::CancelFlag cancelled;
    };

    void removeMonitors();
    void handle(const PointerEventSource::Event& event);
    void readSelectionAndShowCard(const QPointF& point);
    static QCoro::Task<void> awaitSelection(QPointer<KVTQuickCaptureService> self,
        std::shared_ptr<KVTSelectedTextReader> reader, std::uint64_t id, std::int32_t processID,
        KVTSelectedTextReader::CancelFlag cancelled, QPointF point);
    void cancelSelectionTask();
    void startScreenshot();
    void coolDown();

    Collaborators collaborators_;
    std::unique_ptr<KVTScreenCaptureController> ownScreenshot_;
    bool isStarted_ = false;
    std::uint64_t monitoredEvents_ = 0;
    KVTQuickCapturePanelController card_;
    KVTCaptureResultController screenshotPreview_;
    std::optional<GestureContext> gestureContext_;
    std::optional<SelectionTask> selectionTask_;
    std::uint64_t nextSelectionID_ = 1;
    KVTQuickCaptureGestureRecognizer recognizer_{KVTQuickCaptureGestureMode::circle, KVTShakeSensitivity::off};
    std::optional<QRect> lastScreenFrame_;
    double lastSampleAt_ = 0;
    double cooldownUntil_ = 0;
    QDateTime capturedAt_;
};

} // namespace tovrin
