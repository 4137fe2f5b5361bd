/*
 * Helpers for the controller tests: a harness that owns a screenshot controller and records each
 * result its callback delivers. Static lookups scan the visible top-level windows for the editor
 * panel and the shields. The destructor waits until those windows are gone and flushes deferred
 * deletes, so one test's windows cannot leak into the next.
 */
#include "ControllerHarness.h"

#include "ScreenshotTestSupport.h"

#include "capture/screenshot/CaptureCanvasView.h"
#include "capture/screenshot/CapturePanel.h"
#include "capture/screenshot/CaptureScreenShield.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace tovrin::test {

ControllerHarness::ControllerHarness(std::shared_ptr<ScreenRecordingPermission> permission)
    : controller_(std::make_unique<KVTScreenCaptureController>(std::move(permission)))
{ }

ControllerHarness::~ControllerHarness()
{
    // The explicit reset comes first because members are destroyed in reverse order. Without it,
    // results_ would be destroyed while the controller, whose callback writes to it, still exists.
    controller_.reset();
    // Let closed windows and finished tasks go before the next test.
    waitUntil([] { return !panel() && shields().isEmpty(); }, 5000);
    // Deferred deletes are flushed so windows released with deleteLater are gone before the next
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void ControllerHarness::start(QPointF point, KVTCaptureInitialSelectionStyle style)
{
    // Builds a 20 × 20 gesture centred on the point, with the trigger at its centre. For example,
    // (700, 450) gives bounds (690, 440, 20, 20).
    start(QRectF(point - QPointF(10, 10), QSizeF(20, 20)), point, style);
}

void ControllerHarness::start(QRectF bounds, QPointF trigger, KVTCaptureInitialSelectionStyle style)
{
    // Every result is appended, so the count tells whether a session answered and how many times.
    controller_->start(
        bounds, trigger, style, [this](KVTScreenCaptureResult result) { results_.push_back(std::move(result)); });
}

CapturePanel* ControllerHarness::startEditing(QPointF point)
{
    start(point);
    // The wait failure is non-fatal; the caller gets null and decides whether to go on.
    EXPECT_TRUE(waitUntil([] { return panel() != nullptr; })) << "no editor";
    CapturePanel* shown = panel();
    if (shown) {
        // Waiting for activation makes later key clicks reach the editor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
    }
    return shown;
}

bool ControllerHarness::waitForResult(std::size_t before)
{
    // Waits until the result count rises above `before`; returns false if the wait runs out first.
    return waitUntil([this, before] { return results_.size() > before; });
}

CapturePanel* ControllerHarness::panel()
{
    // Returns the first visible top-level window that is a CapturePanel; hidden panels do not
    // count.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<CapturePanel*>(window); found && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

QList<CaptureScreenShield*> ControllerHarness::shields()
{
    QList<CaptureScreenShield*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* shield = qobject_cast<CaptureScreenShield*>(window); shield && shield->isVisible()) {
            found.append(shield);
        }
    }
    return found;
}

CaptureCanvasView* ControllerHarness::canvas()
{
    CapturePanel* shown = panel();
    // Returns null when no panel is visible.
    return shown ? shown->canvas() : nullptr;
}

} // namespace tovrin::test
