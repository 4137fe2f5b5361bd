/*
 * Calls `onEnter` when, while enabled, the pointer lies within one of the current word window
 * frames and the entry latch lets it through. apply() starts or stops a mouse follower that is
 * made on first use.
 */
#include "windows/BottomLeftCornerService.h"

#include <QPointer>

namespace tovrin {

BottomLeftCornerService::BottomLeftCornerService(std::function<void()> onEnter, std::shared_ptr<X11RawInput> rawInput)
    : onEnter_(std::move(onEnter))
    , rawInput_(std::move(rawInput))
{ }

BottomLeftCornerService::~BottomLeftCornerService() = default;

// The follower captures a QPointer, so a position reported after this service is gone is dropped.
MouseFollowService& BottomLeftCornerService::ensureMouse()
{
    if (!mouse_) {
        QPointer<BottomLeftCornerService> self(this);
        mouse_ = std::make_unique<MouseFollowService>(
            [self](PanelPoint position) {
                if (self) {
                    self->handle(position);
                }
            },
            rawInput_);
    }
    return *mouse_;
}

// Applying the same state again changes nothing; a real change also resets the latch to its
// default.
void BottomLeftCornerService::apply(bool enabled)
{
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    entryLatch_ = {};
    if (enabled_) {
        ensureMouse().start();
    } else {
        ensureMouse().stop();
    }
}

void BottomLeftCornerService::handle(PanelPoint position)
{
    if (!enabled_) {
        return;
    }
    for (const PanelRect& frame : WordWindowScreen::currentFrames()) {
        if (frame.contains(position)) {
            if (entryLatch_.consume(position, frame) && onEnter_) {
                onEnter_();
            }
            return;
        }
    }
}

} // namespace tovrin
