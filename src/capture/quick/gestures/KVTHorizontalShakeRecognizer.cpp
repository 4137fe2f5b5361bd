/*
 * Recognises a quick left-right shake from timed pointer samples. Each sample either extends the
 * current gesture or, when it breaks a limit, starts a new one from itself. A gesture counts legs,
 * runs in one horizontal direction of at least the minimum leg length, and tracks its total travel
 * and bounding box. The sensitivity sets the time limit and the leg length, and `off` keeps the
 * recognizer reset. Four legs with mostly horizontal travel complete a shake; the state then
 * resets and only the bounds are kept.
 */
#include "capture/quick/gestures/KVTHorizontalShakeRecognizer.h"

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

// A step this large or larger in x or y between two samples breaks the gesture instead of
// extending it.
constexpr double maximumShakeJump = 500;
constexpr int requiredLegs = 4;
constexpr double horizontalShare = 2.5;

} // namespace

KVTHorizontalShakeRecognizer::KVTHorizontalShakeRecognizer(KVTShakeSensitivity sensitivity)
    : sensitivity_(sensitivity)
{ }

double KVTHorizontalShakeRecognizer::maximumDuration(KVTShakeSensitivity sensitivity) noexcept
{
    switch (sensitivity) {
    case KVTShakeSensitivity::high:
        return 1.05;
    case KVTShakeSensitivity::medium:
        return 0.85;
    case KVTShakeSensitivity::low:
        return 0.7;
    case KVTShakeSensitivity::off:
        break;
    }
    return 0;
}

double KVTHorizontalShakeRecognizer::minimumLeg(KVTShakeSensitivity sensitivity) noexcept
{
    switch (sensitivity) {
    case KVTShakeSensitivity::high:
        return 16;
    case KVTShakeSensitivity::medium:
        return 24;
    case KVTShakeSensitivity::low:
        return 36;
    case KVTShakeSensitivity::off:
        break;
    }
    return 0;
}

// Assigning a fresh value clears every field, including `recognizedBounds_` and `previousPoint_`;
// only the sensitivity is carried over.
void KVTHorizontalShakeRecognizer::reset() noexcept
{
    *this = KVTHorizontalShakeRecognizer(sensitivity_);
}

// The extreme and both box corners start at this sample, and `direction_` stays 0, so the first
// leg is measured from here.
void KVTHorizontalShakeRecognizer::begin(GesturePoint point, double time) noexcept
{
    reset();
    previousPoint_ = point;
    previousTime_ = time;
    startedAt_ = time;
    extremeX_ = point.x;
    minimumPoint_ = point;
    maximumPoint_ = point;
}

bool KVTHorizontalShakeRecognizer::consume(GesturePoint point, double time)
{
    if (sensitivity_ == KVTShakeSensitivity::off) {
        reset();
        return false;
    }
    if (!previousPoint_) {
        begin(point, time);
        return false;
    }
    const double duration = maximumDuration(sensitivity_);
    const double leg = minimumLeg(sensitivity_);
    const GesturePoint previous = *previousPoint_;
    // A sample continues the gesture only if time strictly increases, the gap is at most
    // `maximumPause`, the whole gesture stays within `duration`, and neither coordinate jumps by
    // `maximumShakeJump` or more. A repeated timestamp therefore restarts the gesture.
    const bool continues = time > previousTime_ && time - previousTime_ <= maximumPause && time - startedAt_ <= duration
        && std::abs(point.x - previous.x) < maximumShakeJump && std::abs(point.y - previous.y) < maximumShakeJump;
    if (!continues) {
        begin(point, time);
        return false;
    }

    previousPoint_ = point;
    previousTime_ = time;
    horizontalTravel_ += std::abs(point.x - previous.x);
    verticalTravel_ += std::abs(point.y - previous.y);
    minimumPoint_ = {std::min(minimumPoint_.x, point.x), std::min(minimumPoint_.y, point.y)};
    maximumPoint_ = {std::max(maximumPoint_.x, point.x), std::max(maximumPoint_.y, point.y)};

    if (direction_ == 0) {
        // The direction is unknown until x has moved a full leg from the start. With medium (24),
        // a start at x=100 needs x≥124 or x≤76, and that counts as leg 1.
        if (!(std::abs(point.x - extremeX_) >= leg)) {
            return false;
        }
        direction_ = point.x > extremeX_ ? 1 : -1;
        extremeX_ = point.x;
        legs_ = 1;
    } else if (direction_ * (point.x - extremeX_) > 0) {
        extremeX_ = point.x;
    } else if (direction_ * (extremeX_ - point.x) >= leg) {
        direction_ = -direction_;
        extremeX_ = point.x;
        legs_ += 1;
    }

    // Travel must be at least 2.5 times the vertical travel: 200 across passes with 70 down (200 ≥
    // 175) but fails with 90. The bounds are taken before the reset and stored after it, so they
    // survive, and the next sample begins a new gesture.
    if (legs_ >= requiredLegs && horizontalTravel_ >= horizontalShare * verticalTravel_) {
        const GestureRect bounds{
            minimumPoint_.x, minimumPoint_.y, maximumPoint_.x - minimumPoint_.x, maximumPoint_.y - minimumPoint_.y};
        reset();
        recognizedBounds_ = bounds;
        return true;
    }
    return false;
}

} // namespace tovrin
