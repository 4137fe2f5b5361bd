/*
 * Owns a `FloatingPanelController` and passes its callbacks up to the port's callback members.
 * Calls on the port are passed straight down to the controller. Placements are converted into the
 * port's own `Placement` on the way up.
 */
#include "app/adapters/FloatingPanelWordWindows.h"

#include "windows/FloatingPanelController.h"

namespace tovrin {

FloatingPanelWordWindows::FloatingPanelWordWindows(std::shared_ptr<X11RawInput> rawInput)
    : controller_(std::make_unique<FloatingPanelController>(std::move(rawInput)))
{
    // Each callback forwards to the port's member of the moment (empty ones are not called).
    controller_->onFloatingWindowFrameChanged = [this](const FloatingWindowPlacement& placement) {
        if (onFloatingWindowFrameChanged) {
            // Copies the controller's placement field by field into the port's `Placement`
            // (origin, size, expanded state, screen and relative position).
            onFloatingWindowFrameChanged(
                Placement{placement.origin.x, placement.origin.y, placement.size.width, placement.size.height,
                    placement.isExpanded, placement.screenID, placement.relativeX, placement.relativeY});
        }
    };
    // Captures the member by reference, so a callback assigned to the port after construction is
    // the one that runs.
    const auto forward = [](std::function<void()>& callback) {
        return [&callback] {
            if (callback) {
                callback();
            }
        };
    };
    controller_->onOpenMainWindow = forward(onOpenMainWindow);
    controller_->onPrevious = forward(onPrevious);
    controller_->onTogglePause = forward(onTogglePause);
    controller_->onNext = forward(onNext);
    controller_->onToggleFollowVisibility = forward(onToggleFollowVisibility);
    controller_->onSpeak = forward(onSpeak);
    controller_->onLookup = forward(onLookup);
}

FloatingPanelWordWindows::~FloatingPanelWordWindows() = default;

void FloatingPanelWordWindows::apply(const AppSettings& settings)
{
    controller_->apply(settings);
}

void FloatingPanelWordWindows::setTemporarilyHidden(bool hidden)
{
    controller_->setTemporarilyHidden(hidden);
}

void FloatingPanelWordWindows::show(const WordDisplay& card, bool flash, bool canLookup)
{
    controller_->show(card, flash, canLookup);
}

void FloatingPanelWordWindows::updateVisibility()
{
    controller_->updateVisibility();
}

} // namespace tovrin
