#pragma once

#include "app/ports/CornerTrigger.h"
#include "app/ports/HotKeys.h"
#include "app/ports/QuickCapture.h"
#include "app/ports/WordWindows.h"

namespace tovrin {

// Stand-ins the program composes for a neighbour whose real service is not part of this build
// yet: they accept every call and do nothing.

// Word windows that show nothing.
class InertWordWindows final : public WordWindows {
public:
    void apply(const AppSettings&) override { }
    void setTemporarilyHidden(bool) override { }
    void show(const WordDisplay&, bool, bool) override { }
    void updateVisibility() override { }
};

// Hot keys that register nothing and report success.
class InertHotKeys final : public HotKeys {
public:
    bool configure(const std::optional<std::string>&, const std::optional<std::string>&,
        const std::optional<std::string>&, Action, Action, Action, Action, const FailureHandler&) override
    {
        return true;
    }
    void unregisterAll() override { }
};

// Quick capture that watches for no gesture.
class InertQuickCapture final : public QuickCapture {
public:
    void apply(KVTShakeSensitivity) override { }
    void setStarted(bool) override { }
    void updateEventMonitors() override { }
    void stop() override { }
};

// A screen corner that never triggers.
class InertCornerTrigger final : public CornerTrigger {
public:
    void apply(bool) override { }
};

} // namespace tovrin
