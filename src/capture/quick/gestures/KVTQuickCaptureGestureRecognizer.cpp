/*
 * Routes each sample to the circle or the shake recognizer, chosen by `mode`, and reads the
 * recognised bounds from that same one. All three members are built from the one sensitivity
 * given. A reset clears both recognizers, so the unused one holds no gesture either.
 */
#include "capture/quick/gestures/KVTQuickCaptureGestureRecognizer.h"

namespace tovrin {

KVTQuickCaptureGestureRecognizer::KVTQuickCaptureGestureRecognizer(
    KVTQuickCaptureGestureMode gestureMode, KVTShakeSensitivity gestureSensitivity)
    : mode(gestureMode)
    , sensitivity(gestureSensitivity)
    , circle(gestureSensitivity)
    , shake(gestureSensitivity)
{ }

bool KVTQuickCaptureGestureRecognizer::consume(GesturePoint point, double time)
{
    return mode == KVTQuickCaptureGestureMode::circle ? circle.consume(point, time) : shake.consume(point, time);
}

const std::optional<GestureRect>& KVTQuickCaptureGestureRecognizer::recognizedBounds() const noexcept
{
    return mode == KVTQuickCaptureGestureMode::circle ? circle.recognizedBounds() : shake.recognizedBounds();
}

void KVTQuickCaptureGestureRecognizer::reset() noexcept
{
    circle.reset();
    shake.reset();
}

} // namespace tovrin
