#pragma once

#include "model/DateTime.h"
#include "model/KVTShakeSensitivity.h"

#include <functional>
#include <string>

namespace tovrin {

// Quick capture of selected text, opened by a mouse gesture. Main thread only.
class QuickCapture {
public:
    virtual ~QuickCapture() = default;

    // Sets the gesture sensitivity; nothing happens when it equals the current one. With `off`
    // no gesture monitor is installed.
    virtual void apply(KVTShakeSensitivity sensitivity) = 0;
    // Marks the service started (or not); `updateEventMonitors` then installs or removes the
    // monitors the sensitivity asks for.
    virtual void setStarted(bool started) = 0;
    virtual void updateEventMonitors() = 0;
    // Clears the started mark, removes the monitors, cancels a selection read, dismisses the
    // capture card and cancels a screenshot in progress.
    virtual void stop() = 0;

    // The user collected selected text (the text and when it was captured).
    std::function<void(const std::string& text, Date capturedAt)> onCollectText;
    // The capture card asks for the gesture-sensitivity page.
    std::function<void()> onOpenSensitivitySettings;
};

} // namespace tovrin
