/*
 * Keeps the follow card's own window alpha at 1 and publishes a computed opacity through a
 * callback instead, while a nested event filter on the card's QWindow turns hover and left presses
 * into emphasis changes. refresh and deactivate decide whether that filter is installed, and they
 * set the following_ and isActive_ flags that gate every hover and press path. The filter calls
 * handleEntered, handleExited, handleMoved and handlePress, which update the shared opacityState_
 * and then call applyOpacity. applyOpacity publishes only when the alpha differs from
 * lastPublishedOpacity_, so any path may call it freely.
 */
#include "windows/FollowPanelOpacityController.h"

#include <QMouseEvent>
#include <QWindow>

namespace tovrin {

// The watcher of the card's window: hover (enter, leave, moves) and left presses, forwarded to the
// controller while it exists.
class FollowPanelOpacityController::InteractionResources : public QObject {
public:
    explicit InteractionResources(FollowPanelOpacityController* controller)
        : controller_(controller)
    { }
    // Unhooks from the window, if one is still held, before the filter object goes away.
    ~InteractionResources() override { remove(); }

    QWindow* window() const noexcept { return window_; }
    bool isInstalled() const noexcept { return window_ != nullptr; }

    // Starts watching `window`.
    void install(QWindow* window)
    {
        // Does not remove an earlier window itself; refresh calls remove() first.
        window_ = window;
        window_->installEventFilter(this);
    }

    // Stops watching and forgets the window.
    void remove()
    {
        if (window_) {
            window_->removeEventFilter(this);
        }
        window_ = nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Events of any other object, or any arriving once the weakly held controller is gone,
        // pass through untouched.
        if (watched != window_ || !controller_) {
            return false;
        }
        switch (event->type()) {
        case QEvent::Enter:
            controller_->handleEntered();
            // Hover events are only observed: returning false lets the window still receive them.
            return false;
        case QEvent::Leave:
            controller_->handleExited();
            return false;
        case QEvent::MouseMove:
            controller_->handleMoved();
            return false;
        case QEvent::MouseButtonPress: {
            const auto& press = static_cast<const QMouseEvent&>(*event);
            // Only a left press that the controller accepted is consumed; other buttons and
            // refused presses go on to the window.
            return press.button() == Qt::LeftButton && controller_->handlePress(press);
        }
        default:
            return false;
        }
    }

private:
    QPointer<FollowPanelOpacityController> controller_;
    QPointer<QWindow> window_;
};

FollowPanelOpacityController::FollowPanelOpacityController(
    KVTPanelWindow* panel, std::function<void(double)> onOpacityChanged)
    : panel_(panel)
    , onOpacityChanged_(std::move(onOpacityChanged))
    , resources_(std::make_unique<InteractionResources>(this))
{
    // lastPublishedOpacity_ is still empty here, so this first apply always reaches the callback,
    // if one was given.
    applyOpacity();
}

FollowPanelOpacityController::~FollowPanelOpacityController() = default;

bool FollowPanelOpacityController::isWatching() const
{
    return resources_->isInstalled();
}

bool FollowPanelOpacityController::panelIsClickable() const
{
    return panel_ && panel_->isVisible() && !panel_->ignoresMouseEvents();
}

void FollowPanelOpacityController::setEmphasis(bool pointerInside, bool isInteracting)
{
    // The hook runs only when the state reports that emphasis began and a hook is set, and it runs
    // before the caller's applyOpacity.
    if (opacityState_.setEmphasis(pointerInside, isInteracting) && onEmphasisBegan) {
        onEmphasisBegan();
    }
}

void FollowPanelOpacityController::applyOpacity()
{
    // Any alpha set on the window is reset to 1 on every apply, so the fade is left to whoever
    // receives the callback.
    if (panel_ && panel_->windowOpacity() != 1.0) {
        panel_->setWindowOpacity(1.0);
    }
    const double alpha = opacityState_.alpha();
    // Exact comparison: an unchanged alpha, for example over a run of mouse moves, publishes
    // nothing.
    if (lastPublishedOpacity_ && *lastPublishedOpacity_ == alpha) {
        return;
    }
    lastPublishedOpacity_ = alpha;
    if (onOpacityChanged_) {
        onOpacityChanged_(alpha);
    }
}

void FollowPanelOpacityController::refresh(bool following)
{
    following_ = following;
    isActive_ = true;
    QWindow* window = panel_ ? panel_->windowHandle() : nullptr;
    // Watching needs a card that stays put, is visible, accepts the mouse and has a native window;
    // in any other case control falls through to the reset below.
    if (!following && panelIsClickable() && window) {
        // Reinstalls only when the window handle changed, so repeated refresh calls keep a single
        // filter.
        if (resources_->window() != window) {
            resources_->remove();
            resources_->install(window);
        }
        panel_->setMouseTracking(true);
        refreshPointerEmphasis();
        return;
    }
    resources_->remove();
    if (panel_) {
        panel_->setMouseTracking(false);
    }
    // Hover and press are both dropped, so a card that starts following or stops being clickable
    // loses its emphasis.
    opacityState_.pointerInside = false;
    opacityState_.isInteracting = false;
    applyOpacity();
}

void FollowPanelOpacityController::refreshPointerEmphasis()
{
    // The pointer position is asked of the panel, not taken from the event, so enter and move
    // events both derive the same answer; isInteracting is kept as it is.
    const bool inside = isActive_ && !following_ && panelIsClickable() && panel_->frameContainsPointer();
    setEmphasis(inside, opacityState_.isInteracting);
    applyOpacity();
}

void FollowPanelOpacityController::setTransparencyPercent(std::optional<std::int64_t> percent)
{
    opacityState_.setTransparencyPercent(percent);
    refreshPointerEmphasis();
}

void FollowPanelOpacityController::setFlashMultiplier(double multiplier)
{
    opacityState_.flashMultiplier = multiplier;
    applyOpacity();
}

void FollowPanelOpacityController::deactivate()
{
    isActive_ = false;
    resources_->remove();
    if (panel_) {
        panel_->setMouseTracking(false);
    }
    opacityState_.pointerInside = false;
    opacityState_.isInteracting = false;
    opacityState_.flashMultiplier = 1.0;
    applyOpacity();
}

void FollowPanelOpacityController::handleEntered()
{
    refreshPointerEmphasis();
}

void FollowPanelOpacityController::handleExited()
{
    // Leaving clears the flag directly without setEmphasis, so onEmphasisBegan is never called for
    // a leave.
    opacityState_.pointerInside = false;
    applyOpacity();
}

void FollowPanelOpacityController::handleMoved()
{
    if (isActive_ && !following_ && panel_) {
        refreshPointerEmphasis();
    }
}

bool FollowPanelOpacityController::handlePress(const QMouseEvent& press)
{
    if (!isActive_ || following_ || !panelIsClickable()) {
        return false;
    }
    // Emphasis is raised as interacting and applied before the drag starts; afterwards the flag is
    // cleared and hover is recomputed from where the pointer now is.
    setEmphasis(opacityState_.pointerInside, true);
    applyOpacity();
    panel_->performWindowDrag(press);
    opacityState_.isInteracting = false;
    refreshPointerEmphasis();
    return true;
}

} // namespace tovrin
