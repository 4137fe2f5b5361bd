#pragma once

#include "capture/quick/gestures/GestureGeometry.h"
#include "model/KVTShakeSensitivity.h"

#include <optional>

namespace tovrin {

// Recognises the pointer moved quickly left and right (four legs of at least the minimum leg
// length, mostly horizontal, within the maximum duration). A value; samples in time order.
class KVTHorizontalShakeRecognizer {
public:
    explicit KVTHorizontalShakeRecognizer(KVTShakeSensitivity sensitivity = KVTShakeSensitivity::off);

    // The longest a shake may take for the sensitivity, in seconds (0 for `off`).
    static double maximumDuration(KVTShakeSensitivity sensitivity) noexcept;
    // The shortest leg that counts for the sensitivity, in points (0 for `off`).
    static double minimumLeg(KVTShakeSensitivity sensitivity) noexcept;

    // Takes one sample; true when it completes a shake, whose bounding box `recognizedBounds`
    // then holds.
    bool consume(GesturePoint point, double time);
    // Returns every field to its start value (the sensitivity stays).
    void reset() noexcept;

    KVTShakeSensitivity sensitivity() const noexcept { return sensitivity_; }
    const std::optional<GestureRect>& recognizedBounds() const noexcept { return recognizedBounds_; }
    // The number of legs counted so far of the current gesture.
    int legs() const noexcept { return legs_; }
    // The last accepted point; none at the start and after a reset.
    const std::optional<GesturePoint>& previousPoint() const noexcept { return previousPoint_; }

    // The longest allowed gap between two samples, in seconds.
    static constexpr double maximumPause = 0.22;

private:
    // Starts a gesture at this sample.
    void begin(GesturePoint point, double time) noexcept;

    KVTShakeSensitivity sensitivity_;
    std::optional<GesturePoint> previousPoint_;
    double previousTime_ = 0;
    double startedAt_ = 0;
    double extremeX_ = 0;
    int direction_ = 0;
    int legs_ = 0;
    double horizontalTravel_ = 0;
    double verticalTravel_ = 0;
    GesturePoint minimumPoint_;
    GesturePoint maximumPoint_;
    std::optional<GestureRect> recognizedBounds_;
};

} // namespace tovrin
