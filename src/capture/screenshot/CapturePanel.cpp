/*
 * A frameless, stay-on-top window that hosts one canvas view at its origin. `setCanvas` and
 * `clearCanvas` swap that content, and an Escape that no child takes runs the cancel callback.
 */
#include "capture/screenshot/CapturePanel.h"

#include "capture/screenshot/CaptureCanvasView.h"

#include <QKeyEvent>

namespace tovrin {

CapturePanel::CapturePanel(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("KVTScreenCapture"));
    setWindowTitle(QStringLiteral("KVT 截图"));
    // Closing only hides the panel, so it can be shown again and is not deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // Black shows wherever the canvas does not reach.
    setAutoFillBackground(true);
    setMouseTracking(true);
}

void CapturePanel::setCanvas(CaptureCanvasView* canvas)
{
    canvas_ = canvas;
    canvas_->setParent(this);
    canvas_->move(0, 0);
    canvas_->show();
}

void CapturePanel::clearCanvas()
{
    if (canvas_) {
        canvas_->hide();
        canvas_->deleteLater();
        canvas_ = nullptr;
    }
}

void CapturePanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && onCancel_) {
        event->accept();
        // The callback runs from a local copy, so it may replace or clear `onCancel_` while it
        // runs.
        const auto onCancel = onCancel_;
        onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CapturePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (canvas_) {
        canvas_->move(0, 0);
    }
}

} // namespace tovrin
