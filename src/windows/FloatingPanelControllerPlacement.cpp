// Placement and sizing of the two word windows: the card beside the pointer, the floating window
// at its saved place, the sizes of both, and what is published when the user moves the window.

#include "windows/FloatingPanelController.h"

#include "windows/FollowPanelView.h"
#include "windows/ScreenSpace.h"
#include "windows/WordWindowPlacement.h"
#include "windows/WordWindowScreen.h"
#include "windows/WordWindowTasks.h"

#include <QCursor>

namespace tovrin {

// Reads Qt's global cursor position and converts it through ScreenSpace::current() into the same
// coordinate space as the panel frames and screen frames used below.
PanelPoint FloatingPanelController::pointerLocation()
{
    const QPointF pointer = ScreenSpace::current().fromGlobal(QPointF(QCursor::pos()));
    return {pointer.x(), pointer.y()};
}

// Moves the card only when the floating window is enabled, follow-cursor is on and the card
// exists. It uses the card's current frame size, so it goes by whatever size the last fit gave it.
void FloatingPanelController::moveFollowPanel(PanelPoint cursor)
{
    if (!settings_.floatingWindowEnabled || !settings_.followCursor || !followPanel_) {
        return;
    }
    const auto screens = WordWindowScreen::current(false);
    // The screen under the pointer supplies the visible frame the card is fitted into; with no
    // screen found, the unfitted desired origin is used as it is.
    const WordWindowScreen* screen = WordWindowPlacement::screenForCursor(screens, cursor);
    const PanelRect frame = followPanel_->frame();
    const PanelSize size{frame.width, frame.height};
    const PanelPoint desired = WordWindowPlacement::followCardDesiredOrigin(
        cursor, size, static_cast<double>(settings_.windowOffsetX), static_cast<double>(settings_.windowOffsetY));
    followPanel_->setFrameOrigin(
        screen ? WordWindowPlacement::fittedOrigin(size, desired, cursor, screen->visibleFrame) : desired);
}

// Places the floating window at the origin that savedOrDefaultOrigin derives from the settings, on
// the screen picked by the saved screen ID.
void FloatingPanelController::moveFloatingPanelToSavedOrDefault()
{
    if (!floatingPanel_) {
        return;
    }
    const auto screens = WordWindowScreen::current();
    const WordWindowScreen* screen
        = WordWindowPlacement::screenForSavedPlacement(screens, settings_.meaningWindowScreenID);
    if (!screen) {
        // Without a screen the window stays unplaced; the next apply tries again.
        return;
    }
    const PanelRect frame = floatingPanel_->frame();
    const PanelPoint origin
        = WordWindowPlacement::savedOrDefaultOrigin(settings_, {frame.width, frame.height}, screen->visibleFrame);
    // The flag makes windowDidMove ignore this move, so a placement taken from the settings is not
    // published back to the settings and the owner.
    isProgrammaticFrameChange_ = true;
    floatingPanel_->setFrameOrigin(origin);
    isProgrammaticFrameChange_ = false;
    // Set only after a screen was found and the window moved; until then sizing keeps the window's
    // current origin instead of preserving its top-right corner.
    hasPlacedFloatingPanel_ = true;
}

// An explicit `isExpanded` labels the frame with that layout, which is how the outgoing layout's
// size is saved during a switch; nullopt uses the model's current layout. The placement goes into
// the controller's own settings copy before the callback runs. With no screen for the frame,
// nothing is saved or sent.
void FloatingPanelController::publishFloatingWindowFrame(std::optional<bool> isExpanded)
{
    if (!floatingPanel_) {
        return;
    }
    const PanelRect frame = floatingPanel_->frame();
    const auto screens = WordWindowScreen::current();
    const WordWindowScreen* screen = WordWindowPlacement::screenForFrame(screens, frame);
    if (!screen) {
        return;
    }
    const FloatingWindowPlacement placement
        = WordWindowPlacement::placement(frame, isExpanded.value_or(controlModel_.isExpanded()), *screen);
    placement.writeInto(settings_);
    if (onFloatingWindowFrameChanged) {
        onFloatingWindowFrameChanged(placement);
    }
}

void FloatingPanelController::windowDidMove()
{
    // Moves made by the controller itself and moves during an edge resize are not published.
    if (isProgrammaticFrameChange_ || isEdgeResizing_) {
        return;
    }
    publishFloatingWindowFrame(std::nullopt);
}

void FloatingPanelController::windowDidEndLiveResize()
{
    // Only the expanded layout is resizable, since configureFloatingPanel makes the compact bar
    // fixed-size, so only its resizes are published.
    if (isProgrammaticFrameChange_ || !controlModel_.isExpanded()) {
        return;
    }
    publishFloatingWindowFrame(std::nullopt);
}

// Fits once now and again after the event loop has run. A pending second fit is cancelled first,
// so a burst of calls leaves only the newest one pending.
void FloatingPanelController::resizePanelsToFit()
{
    resizePanelsNow();
    if (resizeTask_) {
        resizeTask_->cancel();
    }
    const CancelToken cancel;
    resizeTask_ = cancel;
    runSecondFit(QPointer<FloatingPanelController>(this), cancel);
}

QCoro::Task<void> FloatingPanelController::runSecondFit(QPointer<FloatingPanelController> self, CancelToken cancel)
{
    // Once the event loop has laid out the new content, fit again.
    co_await wordwindows::yieldToEventLoop();
    // A null `self` means the controller was destroyed while waiting; a cancelled token means a
    // newer call replaced this fit.
    if (self && !cancel.isCancelled()) {
        self->resizePanelsNow();
    }
}

void FloatingPanelController::resizePanelsNow()
{
    if (followPanel_ && followView_) {
        // Geometry is invalidated before sizeHint is read so the hint reflects the card's new
        // content.
        followView_->updateGeometry();
        const QSize fitting = followView_->sizeHint();
        followPanel_->setContentSize(WordWindowPlacement::fittedFollowCardSize(
            {static_cast<double>(fitting.width()), static_cast<double>(fitting.height())}));
    }
    resizeFloatingPanelForCurrentMode();
}

void FloatingPanelController::resizeFloatingPanelForCurrentMode()
{
    if (!floatingPanel_) {
        return;
    }
    const bool expanded = controlModel_.isExpanded();
    const std::optional<bool> last = lastFloatingExpandedState_;
    const PanelRect before = floatingPanel_->frame();
    const auto screens = WordWindowScreen::current();
    const WordWindowScreen* screen = WordWindowPlacement::screenForSizing(
        screens, hasPlacedFloatingPanel_, settings_.meaningWindowScreenID, before);
    const std::optional<PanelRect> visibleFrame
        = screen ? std::optional<PanelRect>(screen->visibleFrame) : std::nullopt;

    // Runs on the first sizing (no last state) and on each layout switch. For example, going from
    // compact to expanded saves the compact frame under the compact size fields, applies the
    // expanded limits, sets the restored expanded size, then publishes the new frame as expanded.
    if (!last || *last != expanded) {
        if (last && hasPlacedFloatingPanel_) {
            // The outgoing layout's frame is saved under its own size fields first.
            publishFloatingWindowFrame(*last);
        }
        // Applying new size limits can move or resize the window at once, so the flag is raised
        // before configureFloatingPanel to keep windowDidMove from publishing those intermediate
        // frames.
        isProgrammaticFrameChange_ = true;
        configureFloatingPanel(expanded, visibleFrame);
        const PanelSize size = WordWindowPlacement::restoredFloatingSize(expanded, settings_, visibleFrame);
        // Before the first placement the origin is kept; after it, the top-right corner stays put.
        setFloatingPanelSize(size, hasPlacedFloatingPanel_, visibleFrame, before);
        lastFloatingExpandedState_ = expanded;
        if (hasPlacedFloatingPanel_) {
            publishFloatingWindowFrame(std::nullopt);
        }
    } else {
        // The maximum follows the screen the window is on now.
        isProgrammaticFrameChange_ = true;
        configureFloatingPanel(expanded, visibleFrame);
    }
    // Cleared on both paths. setFloatingPanelSize also clears it, which is why it is raised again
    // at its own start.
    isProgrammaticFrameChange_ = false;
}

// Expects floatingHost_ to exist whenever floatingPanel_ does; callers only check floatingPanel_.
// Expanded gets a minimum and a screen-derived maximum; compact is pinned to one size.
void FloatingPanelController::configureFloatingPanel(bool isExpanded, const std::optional<PanelRect>& visibleFrame)
{
    if (isExpanded) {
        const PanelSize maximum = WordWindowPlacement::maximumSize(visibleFrame);
        floatingHost_->setResizable(true);
        floatingPanel_->setMinimumSize(static_cast<int>(WordWindowPlacement::expandedMinimumSize.width),
            static_cast<int>(WordWindowPlacement::expandedMinimumSize.height));
        floatingPanel_->setMaximumSize(static_cast<int>(maximum.width), static_cast<int>(maximum.height));
        floatingHost_->setToolTip(QString());
    } else {
        floatingHost_->setResizable(false);
        floatingPanel_->setMinimumSize(static_cast<int>(WordWindowPlacement::compactSize.width),
            static_cast<int>(WordWindowPlacement::compactSize.height));
        floatingPanel_->setMaximumSize(static_cast<int>(WordWindowPlacement::compactSize.width),
            static_cast<int>(WordWindowPlacement::compactSize.height));
        floatingHost_->setToolTip(QString::fromUtf8(compactToolTip));
    }
}

void FloatingPanelController::setFloatingPanelSize(
    PanelSize size, bool preserveTopRight, const std::optional<PanelRect>& visibleFrame, const PanelRect& before)
{
    // `before` is the frame from before the layout's size limits changed (Qt applies new limits
    // to the window at once): the bottom-left corner, or the top-right one, stays where it was.
    isProgrammaticFrameChange_ = true;
    // `before` is captured by the caller before the limits changed, so the corner is preserved
    // relative to where the user actually left the window.
    const PanelPoint origin = preserveTopRight
        ? WordWindowPlacement::topRightPreservingOrigin(before, size, visibleFrame)
        : PanelPoint{before.x, before.y};
    floatingPanel_->setFrame({origin.x, origin.y, size.width, size.height});
    isProgrammaticFrameChange_ = false;
}

} // namespace tovrin
