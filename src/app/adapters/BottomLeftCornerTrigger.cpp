/*
 * Builds the corner service with a callback that forwards each corner entry to `onEnter`; `apply`
 * only passes the enabled state on.
 */
#include "app/adapters/BottomLeftCornerTrigger.h"

#include "windows/BottomLeftCornerService.h"

namespace tovrin {

BottomLeftCornerTrigger::BottomLeftCornerTrigger(std::shared_ptr<X11RawInput> rawInput)
    : service_(std::make_unique<BottomLeftCornerService>(
        [this] {
            // `onEnter` is read when the corner is entered, so it may be set after construction;
            // an empty one is skipped.
            if (onEnter) {
                onEnter();
            }
        },
        std::move(rawInput)))
{ }

BottomLeftCornerTrigger::~BottomLeftCornerTrigger() = default;

void BottomLeftCornerTrigger::apply(bool enabled)
{
    service_->apply(enabled);
}

} // namespace tovrin
