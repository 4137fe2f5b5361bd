#include "windows/KVTPanelWindow.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11WindowHints.h"
#include "windows/ScreenSpace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

// How many unconfirmed geometry requests are remembered; a window system that never confirms
// some of them cannot make the lists grow without bound.
constexpr std::size_t requestMemory = 64;

QPoint qtPoint(const QSize& size)
{
    return {size.width(), size.height()};
}

} // namespace

KVTPanelWindow::KVTPanelWindow(const QString& identifier, double cornerRadius, QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , content_(content)
    , cornerRadius_(cornerRadius)
{
    setObjectName(identifier);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Never active, yet its widgets' tooltips show (Qt shows them only in active windows else).
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The owner sizes the window; the content's size hints never do.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (content_ != nullptr) {
        layout->addWidget(content_);
    }
    // The native window exists from now on: its flags and its place are set before it is first
    // mapped, and window managers keep what they find then (its desktop: see showEvent).
    create();
    window_ = windowHandle();
    if (window_) {
        window_->installEventFilter(this);
    }
}

KVTPanelWindow::~KVTPanelWindow()
{
    if (window_) {
        window_->removeEventFilter(this);
    }
}

void KVTPanelWindow::setIgnoresMouseEvents(bool ignores)
{
    if (window_ && window_->flags().testFlag(Qt::WindowTransparentForInput) != ignores) {
        // On the QWindow, never through QWidget::setWindowFlags, which would unmap and re-create
        // a shown window.
        window_->setFlag(Qt::WindowTransparentForInput, ignores);
    }
}

bool KVTPanelWindow::ignoresMouseEvents() const
{
    return window_ && window_->flags().testFlag(Qt::WindowTransparentForInput);
}

void KVTPanelWindow::setCompositing(bool compositing)
{
    if (compositing_ == compositing) {
        return;
    }
    compositing_ = compositing;
    updateMask();
}

void KVTPanelWindow::updateMask()
{
    if (compositing_) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void KVTPanelWindow::orderFrontRegardless()
{
    if (!isVisible()) {
        show();
        // Shown again soon after it was hidden, the window manager may still have been
        // withdrawing it when it was mapped, and then drops the desktop showEvent set.
        if (const auto display = X11Display::ofApplication()) {
            X11WindowHints::requestOnAllDesktops(*display, static_cast<std::uint32_t>(winId()));
        }
    }
    raise();
}

void KVTPanelWindow::orderOut()
{
    handDrag_.reset();
    hide();
}

PanelRect KVTPanelWindow::frame() const
{
    const QRectF rect = ScreenSpace::current().fromGlobal(QRectF(geometry()));
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

void KVTPanelWindow::setFrameOrigin(PanelPoint origin)
{
    const QRectF global = ScreenSpace::current().toGlobal(QRectF(origin.x, origin.y, width(), height()));
    requestGeometry(QRect(qRound(global.x()), qRound(global.y()), width(), height()));
}

void KVTPanelWindow::setFrame(const PanelRect& frame)
{
    const QRectF global = ScreenSpace::current().toGlobal(QRectF(frame.x, frame.y, frame.width, frame.height));
    requestGeometry(QRect(qRound(global.x()), qRound(global.y()), qRound(global.width()), qRound(global.height())));
}

void KVTPanelWindow::requestGeometry(const QRect& target)
{
    // Qt leaves out a change to the geometry it believes the window has. The window system
    // reports moves after the fact, and a report of an older request can arrive after a newer
    // request was sent: Qt then shows the older place while the window is on its way to the
    // newer one, and a request for the older place would be dropped, leaving the window where
    // the newer request puts it. In that state the window is first sent one pixel aside, so that
    // the request for `target` is really made.
    if (target == geometry() && lastRequestedPosition_ && *lastRequestedPosition_ != target.topLeft()) {
        move(target.topLeft() + QPoint(1, 0));
    }
    setGeometry(target);
}

void KVTPanelWindow::setContentSize(PanelSize size)
{
    const PanelRect old = frame();
    setFrame({old.x, old.y, size.width, size.height});
}

bool KVTPanelWindow::frameContainsPointer() const
{
    const QPointF pointer = ScreenSpace::current().fromGlobal(QPointF(QCursor::pos()));
    return frame().contains({pointer.x(), pointer.y()});
}

void KVTPanelWindow::performWindowDrag(const QMouseEvent& press)
{
    if (window_ && window_->startSystemMove()) {
        return;
    }
    // No window manager to move it: follow the pointer until the release.
    handDrag_ = HandDrag{press.globalPosition(), pos()};
}

bool KVTPanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_ || !handDrag_) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (!mouse.buttons().testFlag(Qt::LeftButton)) {
            handDrag_.reset();
            return true;
        }
        const QPointF delta = mouse.globalPosition() - handDrag_->pointer;
        move(handDrag_->position + delta.toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<const QMouseEvent&>(*event).button() == Qt::LeftButton) {
            handDrag_.reset();
        }
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool KVTPanelWindow::consumeEcho(std::deque<QPoint>& requested, const QPoint& value)
{
    const auto found = std::find(requested.begin(), requested.end(), value);
    if (found == requested.end()) {
        return false;
    }
    // The window system confirms requests in order: older ones it passed over are settled too.
    requested.erase(requested.begin(), std::next(found));
    return true;
}

void KVTPanelWindow::showEvent(QShowEvent* event)
{
    // Qt sends this show event before it maps the native window, and both requests go over its
    // own connection in order. A window manager drops the desktop of a withdrawn window (EWMH:
    // the client sets it again before mapping it), so every showing sets it, not only the first;
    // a spontaneous show event (the window system mapped the window) needs none.
    if (!event->spontaneous()) {
        if (const auto display = X11Display::ofApplication()) {
            X11WindowHints::setOnAllDesktops(*display, static_cast<std::uint32_t>(winId()));
        }
    }
    QWidget::showEvent(event);
}

void KVTPanelWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!event->spontaneous()) {
        // Asked for through Qt: by the owner, the content, or a drag by hand.
        lastRequestedPosition_ = event->pos();
        requestedPositions_.push_back(event->pos());
        if (requestedPositions_.size() > requestMemory) {
            requestedPositions_.pop_front();
        }
        if (handDrag_) {
            emit movedByUser();
        }
        return;
    }
    if (consumeEcho(requestedPositions_, event->pos())) {
        return;
    }
    requestedPositions_.clear();
    emit movedByUser();
}

void KVTPanelWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
    const QPoint size = qtPoint(event->size());
    if (!event->spontaneous()) {
        requestedSizes_.push_back(size);
        if (requestedSizes_.size() > requestMemory) {
            requestedSizes_.pop_front();
        }
        return;
    }
    if (consumeEcho(requestedSizes_, size)) {
        return;
    }
    requestedSizes_.clear();
    emit resizedByUser();
}

} // namespace tovrin
