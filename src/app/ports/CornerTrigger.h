#pragma once

#include <functional>

namespace tovrin {

// Calls back once each time the pointer enters the bottom-left corner of a screen, while
// enabled. Main thread only.
class CornerTrigger {
public:
    virtual ~CornerTrigger() = default;

    // Switches the watching on or off. A changed value resets the entry latch and starts or
    // stops the pointer source; an equal value does nothing.
    virtual void apply(bool enabled) = 0;

    // The pointer entered the corner.
    std::function<void()> onEnter;
};

} // namespace tovrin
