/*
 * A frameless, non-focusing top window covers a given global frame and holds one `ShieldView`. The
 * view paints the dim fill, eats all pointer input and reports each press through the callback it
 * was given.
 */
#include "capture/screenshot/CaptureScreenShield.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace tovrin {

ShieldView::ShieldView(QSize size, std::function<void()> onClick, QWidget* parent)
    : QWidget(parent)
    , onClick_(std::move(onClick))
{
    setGeometry(QRect(QPoint(0, 0), size));
    setMouseTracking(true);
}

void ShieldView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode writes the colour over whatever the backing store held instead of blending with
    // it, so the fill keeps exactly its alpha.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.48f));
}

void ShieldView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (onClick_) {
        // Calling a local copy keeps the callable alive even if the call destroys this view.
        const auto onClick = onClick_;
        onClick();
    }
}

// These events are accepted so they do not propagate to the parent widget.
void ShieldView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void ShieldView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void ShieldView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void ShieldView::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

CaptureScreenShield::CaptureScreenShield(QRect frame, std::function<void()> onClick)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("KVTCaptureScreenShield"));
    setWindowTitle(QStringLiteral("KVT 截图遮罩"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(frame);
    // The view is placed at (0, 0) with the frame's size, because child coordinates are relative
    // to this window while `frame` is global.
    view_ = new ShieldView(frame.size(), std::move(onClick), this);
}

} // namespace tovrin
