#pragma once

#include "app/ports/WordWindows.h"
#include "platform/x11/X11RawInput.h"

#include <memory>

namespace tovrin {

class FloatingPanelController;

// The runtime's word windows: the follow card and the floating control window of a
// FloatingPanelController, which this adapter owns. The port's callbacks are read when the
// controller calls back, so they may be set at any time after construction. Main thread only.
class FloatingPanelWordWindows : public WordWindows {
public:
    // `rawInput` (may be null) feeds the card's pointer source; without it the pointer is
    // sampled on a timer.
    explicit FloatingPanelWordWindows(std::shared_ptr<X11RawInput> rawInput);
    ~FloatingPanelWordWindows() override;
    FloatingPanelWordWindows(const FloatingPanelWordWindows&) = delete;
    FloatingPanelWordWindows& operator=(const FloatingPanelWordWindows&) = delete;

    void apply(const AppSettings& settings) override;
    void setTemporarilyHidden(bool hidden) override;
    void show(const WordDisplay& card, bool flash, bool canLookup) override;
    void updateVisibility() override;

    // The controller behind the port (for the program's own wiring and for tests).
    FloatingPanelController& controller() noexcept { return *controller_; }

private:
    std::unique_ptr<FloatingPanelController> controller_;
};

} // namespace tovrin
