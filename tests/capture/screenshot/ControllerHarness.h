#pragma once

#include "capture/screenshot/KVTScreenCaptureController.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace tovrin {
class CaptureCanvasView;
class CapturePanel;
class CaptureScreenShield;
} // namespace tovrin

namespace tovrin::test {

// A screenshot controller with its results recorded, and ways to reach the windows it shows.
class ControllerHarness {
public:
    explicit ControllerHarness(
        std::shared_ptr<ScreenRecordingPermission> permission = std::make_shared<X11ScreenRecordingPermission>());
    ~ControllerHarness();

    KVTScreenCaptureController& controller() { return *controller_; }
    const std::vector<KVTScreenCaptureResult>& results() const { return results_; }

    // Starts a session for a small circle gesture around `point` (Qt global coordinates).
    void start(QPointF point, KVTCaptureInitialSelectionStyle style = KVTCaptureInitialSelectionStyle::circle);
    // Starts a session for a gesture of `bounds` recognised at `trigger`.
    void start(QRectF bounds, QPointF trigger, KVTCaptureInitialSelectionStyle style);
    // Starts one and waits for its editor.
    CapturePanel* startEditing(QPointF point);
    // Waits until the session has ended with one result more than `before`.
    bool waitForResult(std::size_t before);

    // The visible editor panel and shields, none when there is none.
    static CapturePanel* panel();
    static QList<CaptureScreenShield*> shields();
    static CaptureCanvasView* canvas();

private:
    std::unique_ptr<KVTScreenCaptureController> controller_;
    std::vector<KVTScreenCaptureResult> results_;
};

} // namespace tovrin::test
