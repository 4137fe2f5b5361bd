#pragma once

#include "app/ports/QuickCapture.h"

namespace tovrin {

// Stand-ins the program composes for a neighbour whose real service is not part of this build
// yet: they accept every call and do nothing.

// Quick capture that watches for no gesture.
class InertQuickCapture final : public QuickCapture {
public:
    void apply(KVTShakeSensitivity) override { }
    void setStarted(bool) override { }
    void updateEventMonitors() override { }
    void stop() override { }
};

} // namespace tovrin
