/*
 * Marks areas of the floating window where edge resizing or window dragging must not start. A
 * marker is a mouse-transparent sibling that copies its control's geometry, visibility and
 * stacking. The exclusion checks find such markers, or the overlay scroller, by object name under
 * a point.
 */
#include "windows/KVTPanelMarker.h"

#include "windows/WordWindowAccessibility.h"

#include <QEvent>

namespace tovrin {

QStringList KVTPanelMarker::resizeExclusionIdentifiers()
{
    return {QString::fromLatin1(resizeExclusionIdentifier), QString::fromLatin1(meaningScrollerIdentifier)};
}

QStringList KVTPanelMarker::dragExclusionIdentifiers()
{
    return {QString::fromLatin1(dragExclusionIdentifier), QString::fromLatin1(meaningScrollerIdentifier)};
}

KVTPanelMarker* KVTPanelMarker::placeBehind(QWidget* control, Kind kind)
{
    Q_ASSERT(control != nullptr && control->parentWidget() != nullptr);
    // Parented to the control's parent, which owns and deletes it.
    return new KVTPanelMarker(control, kind);
}

KVTPanelMarker::KVTPanelMarker(QWidget* control, Kind kind)
    : QWidget(control->parentWidget())
    , kind_(kind)
    , control_(control)
{
    installWordWindowAccessibility();
    setObjectName(
        QString::fromLatin1(kind == Kind::resizeExclusion ? resizeExclusionIdentifier : dragExclusionIdentifier));
    // Transparent for mouse events, so clicks reach the control; the marker counts only through
    // the name-based search below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    control->installEventFilter(this);
    // Follows once now, since the filter only reacts to later changes.
    follow();
}

void KVTPanelMarker::follow()
{
    // The control is gone (the QPointer is null), so the marker hides rather than keep a stale
    // area.
    if (!control_) {
        hide();
        return;
    }
    setGeometry(control_->geometry());
    setVisible(!control_->isHidden());
    // Stacked under the control so that it never covers it.
    stackUnder(control_);
}

bool KVTPanelMarker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool isExcludedByIdentifiers(
    const QWidget* host, const QPoint& point, const QWidget* view, const QStringList& identifiers)
{
    if (host == nullptr || view == nullptr || view->isHidden()) {
        return false;
    }
    if (identifiers.contains(view->objectName())) {
        // The part of the widget its ancestors leave visible, in the host's coordinates.
        QRect visible(view->mapTo(host->window(), QPoint(0, 0)), view->size());
        // Intersects up to and including the top-level widget, so a part scrolled or clipped out
        // of a parent never excludes.
        for (const QWidget* ancestor = view->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
            visible &= QRect(ancestor->mapTo(host->window(), QPoint(0, 0)), ancestor->size());
            if (ancestor->isWindow()) {
                break;
            }
        }
        // The host point is mapped into the window's coordinates, where the visible rectangle
        // lies.
        const QPoint inWindow = host->mapTo(host->window(), point);
        if (visible.contains(inWindow)) {
            return true;
        }
    }
    for (const QObject* child : view->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        // Child windows are skipped, since their widgets are not in this window's coordinates.
        if (widget != nullptr && !widget->isWindow() && isExcludedByIdentifiers(host, point, widget, identifiers)) {
            return true;
        }
    }
    return false;
}

bool isResizeExcluded(const QWidget* host, const QPoint& point, const QWidget* view)
{
    return isExcludedByIdentifiers(host, point, view, KVTPanelMarker::resizeExclusionIdentifiers());
}

bool isDragExcluded(const QWidget* host, const QPoint& point, const QWidget* view)
{
    return isExcludedByIdentifiers(host, point, view, KVTPanelMarker::dragExclusionIdentifiers());
}

} // namespace tovrin
