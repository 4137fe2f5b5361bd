#pragma once

#include "capture/quick/gestures/GestureGeometry.h"
#include "model/KVTShakeSensitivity.h"

#include <optional>
#include <vector>

namespace tovrin {

// Recognises a closed, round loop drawn with the pointer: a value holding the recent samples
// (oldest first, at most 160). Samples must be given in time order.
class KVTCircleGestureRecognizer {
public:
    // One timed pointer position; `time` in seconds of the monotonic clock.
    struct Sample {
        GesturePoint point;
        double time = 0;
    };

    // The most samples held.
    static constexpr std::size_t maximumSamples = 160;

    explicit KVTCircleGestureRecognizer(KVTShakeSensitivity sensitivity = KVTShakeSensitivity::off);

    // How long a circle may take for the sensitivity (0 for `off`).
    static double timeWindow(KVTShakeSensitivity sensitivity) noexcept;

    // Takes one sample; true when the samples up to and including it end in a circle, whose
    // bounding box `recognizedBounds` then holds (until the next call).
    bool consume(GesturePoint point, double time);
    // Forgets every sample (keeping the list's storage) and the recognised bounds.
    void reset() noexcept;

    KVTShakeSensitivity sensitivity() const noexcept { return sensitivity_; }
    const std::vector<Sample>& samples() const noexcept { return samples_; }
    const std::optional<GestureRect>& recognizedBounds() const noexcept { return recognizedBounds_; }

private:
    // Whether the `count` samples from `first` on form a round loop inside `box`.
    bool isRound(const Sample* first, std::size_t count, const GestureRect& box, double window);

    KVTShakeSensitivity sensitivity_;
    std::vector<Sample> samples_;
    std::optional<GestureRect> recognizedBounds_;
    // Working storage of the roundness test, kept between calls: frame, normalised and smoothed
    // positions of a candidate.
    std::vector<GesturePoint> scratch_;
};

} // namespace tovrin
