#pragma once

#include "app/ports/CornerTrigger.h"

#include <vector>

namespace tovrin::test {

// A corner trigger that records the switching; the test enters the corner with `enter()`.
class RecordingCornerTrigger : public CornerTrigger {
public:
    void apply(bool isEnabled) override
    {
        applied.push_back(isEnabled);
        enabled = isEnabled;
    }
    void enter()
    {
        if (enabled && onEnter) {
            onEnter();
        }
    }

    std::vector<bool> applied;
    bool enabled = false;
};

} // namespace tovrin::test
