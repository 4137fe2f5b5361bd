#pragma once

#include "capture/quick/gestures/KVTCircleGestureRecognizer.h"
#include "capture/quick/gestures/KVTHorizontalShakeRecognizer.h"
#include "capture/quick/gestures/KVTQuickCaptureGestureMode.h"

namespace tovrin {

// The gesture state of quick capture: both recognisers made with one sensitivity, and the mode
// that says which of them is fed. Mode and sensitivity are fixed when made.
struct KVTQuickCaptureGestureRecognizer {
    KVTQuickCaptureGestureMode mode = KVTQuickCaptureGestureMode::circle;
    KVTShakeSensitivity sensitivity = KVTShakeSensitivity::off;
    KVTCircleGestureRecognizer circle{KVTShakeSensitivity::off};
    KVTHorizontalShakeRecognizer shake{KVTShakeSensitivity::off};

    KVTQuickCaptureGestureRecognizer() = default;
    KVTQuickCaptureGestureRecognizer(KVTQuickCaptureGestureMode mode, KVTShakeSensitivity sensitivity);

    // Feeds the recogniser of the mode; true when it recognised its gesture.
    bool consume(GesturePoint point, double time);
    // The bounds the fed recogniser recognised at its last call, if it did.
    const std::optional<GestureRect>& recognizedBounds() const noexcept;
    // Both recognisers forget their gesture; mode and sensitivity stay.
    void reset() noexcept;
};

} // namespace tovrin
