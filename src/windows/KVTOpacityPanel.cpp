/*
 * Keeps the floating window's opacity in step with hover and left presses. An event filter on the
 * window's QWindow updates the flags of KVTPanelOpacityState, and each update ends in
 * applyOpacity, which writes the state's alpha. Showing, moving, resizing and transparency changes
 * re-check the pointer against the frame, and hiding clears both flags. A left press is offered to
 * the drag hook, and a drag consumes it.
 */
#include "windows/KVTOpacityPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace tovrin {

KVTOpacityPanel::KVTOpacityPanel(const QString& identifier, double cornerRadius, QWidget* content)
    : KVTPanelWindow(identifier, cornerRadius, content)
{ }

KVTOpacityPanel::~KVTOpacityPanel()
{
    // filtered_ is a QPointer, so a QWindow already destroyed is skipped.
    if (filtered_) {
        filtered_->removeEventFilter(this);
    }
}

void KVTOpacityPanel::showEvent(QShowEvent* event)
{
    // The content's show events came first, and with them any filter the content installed on
    // the window; installing again puts this filter in front of those.
    KVTPanelWindow::showEvent(event);
    if (QWindow* handle = windowHandle()) {
        if (filtered_ && filtered_ != handle) {
            filtered_->removeEventFilter(this);
        }
        filtered_ = handle;
        filtered_->installEventFilter(this);
    }
}

void KVTOpacityPanel::setEmphasis(bool pointerInside, bool isInteracting)
{
    // The hook runs only when the state's setEmphasis returns true, before the new alpha is
    // written.
    if (opacityState_.setEmphasis(pointerInside, isInteracting) && onEmphasisBegan) {
        onEmphasisBegan();
    }
}

void KVTOpacityPanel::applyOpacity()
{
    // Written only when it changes: a stream of mouse moves writes nothing.
    const double alpha = opacityState_.alpha();
    if (alpha != appliedAlpha_) {
        appliedAlpha_ = alpha;
        setWindowOpacity(alpha);
    }
}

void KVTOpacityPanel::refreshPointerEmphasis()
{
    // A hidden or click-through window never counts as hovered, whatever the pointer position.
    const bool inside = isVisible() && !ignoresMouseEvents() && frameContainsPointer();
    setEmphasis(inside, opacityState_.isInteracting);
    applyOpacity();
}

void KVTOpacityPanel::setTransparencyPercent(std::optional<std::int64_t> percent)
{
    opacityState_.setTransparencyPercent(percent);
    refreshPointerEmphasis();
}

void KVTOpacityPanel::orderFrontRegardless()
{
    KVTPanelWindow::orderFrontRegardless();
    refreshPointerEmphasis();
}

void KVTOpacityPanel::orderOut()
{
    KVTPanelWindow::orderOut();
    // The flags are set directly, not through setEmphasis, so hiding never calls onEmphasisBegan.
    opacityState_.pointerInside = false;
    opacityState_.isInteracting = false;
    applyOpacity();
}

void KVTOpacityPanel::setFrameOrigin(PanelPoint origin)
{
    KVTPanelWindow::setFrameOrigin(origin);
    refreshPointerEmphasis();
}

void KVTOpacityPanel::setFrame(const PanelRect& frame)
{
    KVTPanelWindow::setFrame(frame);
    refreshPointerEmphasis();
}

bool KVTOpacityPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == filtered_ && filterMouse(event)) {
        return true;
    }
    return KVTPanelWindow::eventFilter(watched, event);
}

bool KVTOpacityPanel::filterMouse(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // Enter sets hover from visibility alone, without testing the pointer against the frame.
        setEmphasis(isVisible() && !ignoresMouseEvents(), opacityState_.isInteracting);
        applyOpacity();
        return false;
    case QEvent::Leave:
        opacityState_.pointerInside = false;
        applyOpacity();
        return false;
    case QEvent::MouseMove:
        refreshPointerEmphasis();
        // After the refresh a move falls through to the release check, which ends an interaction
        // whose release was missed.
        break;
    case QEvent::MouseButtonPress: {
        const auto& press = static_cast<const QMouseEvent&>(*event);
        if (press.button() != Qt::LeftButton) {
            break;
        }
        // The press becomes an interaction before the hook is asked, so the window turns opaque
        // for the drag too.
        setEmphasis(opacityState_.pointerInside, true);
        applyOpacity();
        if (shouldPerformWindowDrag && shouldPerformWindowDrag(press)) {
            performWindowDrag(press);
            // When performWindowDrag returns, the interaction is ended here and the press is
            // consumed, so the content never sees it.
            opacityState_.isInteracting = false;
            refreshPointerEmphasis();
            return true;
        }
        // The content takes the press; the interaction lasts until the button is up.
        return false;
    }
    default:
        break;
    }
    // The press has ended with a left release, or whenever an event finds the button up.
    const bool leftRelease = event->type() == QEvent::MouseButtonRelease
        && static_cast<const QMouseEvent&>(*event).button() == Qt::LeftButton;
    if (opacityState_.isInteracting && (leftRelease || !QGuiApplication::mouseButtons().testFlag(Qt::LeftButton))) {
        opacityState_.isInteracting = false;
        refreshPointerEmphasis();
    }
    return false;
}

} // namespace tovrin
