/*
 * Hosts one content widget and lets the top-level window holding it be resized by dragging its
 * edges and corners. Once shown, the host installs itself as an event filter on the window's
 * native handle, so it sees mouse events before any child widget does. A left press in an edge
 * zone stores the start frame, pointer and screen space in resizeStart_ and grabs the mouse. Each
 * later move recomputes the geometry from that start; a left release or a hide ends the resize.
 * Between resizes, unbuttoned moves show the matching cursor, recorded in resizeHoverEdges_.
 */
#include "windows/KVTResizablePanelHost.h"

#include "windows/KVTPanelMarker.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace tovrin {

namespace {

// Converts Qt's floating-point geometry into the plain structs that KVTPanelEdges works on.
PanelRect panelRect(const QRectF& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

PanelPoint panelPoint(const QPointF& point)
{
    return {point.x(), point.y()};
}

} // namespace

KVTResizablePanelHost::KVTResizablePanelHost(QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(this);
    // With no margins or spacing, the content fills the host exactly, so the edge zones lie over
    // the content's own border.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent(content);
}

KVTResizablePanelHost::~KVTResizablePanelHost()
{
    // filteredWindow_ is a QPointer, so it is null if the native window has already gone; only a
    // live window has the filter removed.
    if (filteredWindow_) {
        filteredWindow_->removeEventFilter(this);
    }
}

void KVTResizablePanelHost::setContent(QWidget* content)
{
    // Passing the current content again returns here, so it is not deleted and then re-added.
    if (content == content_) {
        return;
    }
    // The previous content is deleted, not handed back to the caller.
    delete content_;
    content_ = content;
    if (content_ != nullptr) {
        layout()->addWidget(content_);
    }
}

void KVTResizablePanelHost::setResizable(bool resizable)
{
    resizable_ = resizable;
    // Without this, a resize cursor shown when resizing is turned off would stay until the next
    // Leave.
    if (!resizable_) {
        clearResizeCursor();
    }
}

KVTPanelEdges KVTResizablePanelHost::resizeEdges(const QPointF& point) const
{
    if (!resizable_) {
        return {};
    }
    // Widgets are y-down: the host's own rectangle is flipped.
    const KVTPanelEdges edges = KVTPanelEdges::at(
        panelPoint(point), PanelRect{0, 0, static_cast<double>(width()), static_cast<double>(height())}, true);
    // The exclusion lookup runs only for points already inside a zone.
    if (edges.isEmpty() || isResizeExcluded(point)) {
        return {};
    }
    return edges;
}

bool KVTResizablePanelHost::isResizeExcluded(const QPointF& point) const
{
    return tovrin::isResizeExcluded(this, point.toPoint(), this);
}

bool KVTResizablePanelHost::isDragExcluded(const QPointF& point) const
{
    return tovrin::isDragExcluded(this, point.toPoint(), this);
}

Qt::CursorShape KVTResizablePanelHost::cursorShape(KVTPanelEdges edges)
{
    // Example: top|left sets both flags and contains top|left, giving SizeFDiagCursor; top|right
    // gives SizeBDiagCursor.
    const bool horizontal = edges.intersects(KVTPanelEdges::left | KVTPanelEdges::right);
    const bool vertical = edges.intersects(KVTPanelEdges::top | KVTPanelEdges::bottom);
    if (horizontal && vertical) {
        const bool fallingDiagonal = edges.contains(KVTPanelEdges::top | KVTPanelEdges::left)
            || edges.contains(KVTPanelEdges::bottom | KVTPanelEdges::right);
        return fallingDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal) {
        return Qt::SizeHorCursor;
    }
    if (vertical) {
        return Qt::SizeVerCursor;
    }
    return Qt::ArrowCursor;
}

void KVTResizablePanelHost::attachToWindow()
{
    // The handle may be null before the native window exists. This runs on every show, so a handle
    // created or replaced later still gets the filter, and an unchanged handle is not filtered
    // twice.
    QWindow* handle = window()->windowHandle();
    if (handle == filteredWindow_) {
        return;
    }
    if (filteredWindow_) {
        filteredWindow_->removeEventFilter(this);
    }
    filteredWindow_ = handle;
    if (filteredWindow_) {
        // Sees the window's mouse events before any widget of it does.
        filteredWindow_->installEventFilter(this);
    }
}

void KVTResizablePanelHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    attachToWindow();
}

void KVTResizablePanelHost::hideEvent(QHideEvent* event)
{
    // A hidden window receives no release: the resize ends here.
    if (resizeStart_) {
        // There is no release point, so the cursor is cleared rather than re-evaluated.
        endResize(std::nullopt);
    }
    QWidget::hideEvent(event);
}

void KVTResizablePanelHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!resizable_) {
        clearResizeCursor();
    }
}

QPointF KVTResizablePanelHost::hostPoint(const QMouseEvent& event) const
{
    // Events filtered on the window carry window coordinates; mapping them makes zone tests use
    // the host's own rectangle.
    return mapFrom(window(), event.position());
}

bool KVTResizablePanelHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != filteredWindow_) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        // While resizing, further presses are swallowed so no child reacts in the middle of a
        // drag.
        if (resizeStart_) {
            return true;
        }
        if (mouse.button() == Qt::LeftButton && beginResize(mouse)) {
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (resizeStart_) {
            return true;
        }
        break;
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (resizeStart_) {
            dragResize(mouse);
            return true;
        }
        // Only hovering changes the cursor; a drag that began in the content keeps whatever cursor
        // it has.
        if (mouse.buttons() == Qt::NoButton) {
            updateResizeCursor(hostPoint(mouse));
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (resizeStart_) {
            // Releases of other buttons are swallowed too, but the resize continues until the left
            // button is released.
            if (mouse.button() == Qt::LeftButton) {
                endResize(hostPoint(mouse));
            }
            return true;
        }
        break;
    }
    case QEvent::Leave:
        // During a resize the grab keeps moves arriving, so the resize cursor must survive a
        // Leave.
        if (!resizeStart_) {
            clearResizeCursor();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool KVTResizablePanelHost::beginResize(const QMouseEvent& event)
{
    const KVTPanelEdges edges = resizeEdges(hostPoint(event));
    if (edges.isEmpty()) {
        return false;
    }
    // The space is captured once, so every step converts with the same mapping even if the current
    // one changes mid-drag.
    const ScreenSpace space = ScreenSpace::current();
    resizeStart_ = ResizeStart{edges, panelRect(space.fromGlobal(QRectF(window()->geometry()))),
        panelPoint(space.fromGlobal(event.globalPosition())), space};
    // Grabbing makes moves and the release reach the host even when the pointer leaves the window.
    grabMouse();
    if (onResizeBegan_) {
        onResizeBegan_();
    }
    setResizeCursor(edges);
    return true;
}

void KVTResizablePanelHost::dragResize(const QMouseEvent& event)
{
    // Every step starts from the start frame, not the last one, so rounding does not accumulate.
    // Example: start pointer (100, 50), pointer now (130, 50), delta (30, 0).
    const ResizeStart start = *resizeStart_;
    const QPointF pointer = start.space.fromGlobal(event.globalPosition());
    const PanelPoint delta{pointer.x() - start.pointer.x, pointer.y() - start.pointer.y};
    QWidget* panel = window();
    const PanelSize minimum{static_cast<double>(panel->minimumWidth()), static_cast<double>(panel->minimumHeight())};
    const PanelSize maximum{static_cast<double>(panel->maximumWidth()), static_cast<double>(panel->maximumHeight())};
    const PanelRect frame = start.edges.resized(start.frame, delta, minimum, maximum);
    const QRectF global = start.space.toGlobal(QRectF(frame.x, frame.y, frame.width, frame.height));
    panel->setGeometry(qRound(global.x()), qRound(global.y()), qRound(global.width()), qRound(global.height()));
    setResizeCursor(start.edges);
}

void KVTResizablePanelHost::endResize(const std::optional<QPointF>& releasePoint)
{
    // Reset first, so isResizing() already reads false inside onResizeEnded_.
    resizeStart_.reset();
    releaseMouse();
    if (onResizeEnded_) {
        onResizeEnded_();
    }
    if (releasePoint) {
        updateResizeCursor(*releasePoint);
    } else {
        clearResizeCursor();
    }
}

void KVTResizablePanelHost::updateResizeCursor(const QPointF& point)
{
    // During a resize the starting edges keep their cursor even when the pointer strays out of the
    // zone.
    const KVTPanelEdges edges = resizeStart_ ? resizeStart_->edges : resizeEdges(point);
    if (edges.isEmpty()) {
        clearResizeCursor();
        return;
    }
    setResizeCursor(edges);
}

void KVTResizablePanelHost::setResizeCursor(KVTPanelEdges edges)
{
    resizeHoverEdges_ = edges;
    setCursor(cursorShape(edges));
}

void KVTResizablePanelHost::clearResizeCursor()
{
    // Only a cursor this host set is unset, and only once, not on every move outside a zone.
    if (resizeHoverEdges_.isEmpty()) {
        return;
    }
    resizeHoverEdges_ = {};
    unsetCursor();
}

} // namespace tovrin
