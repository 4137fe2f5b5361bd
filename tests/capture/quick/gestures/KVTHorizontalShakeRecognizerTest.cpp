/*
 * Tests the horizontal shake recogniser with zigzag strokes from GestureSamples: how many quick
 * legs each sensitivity needs, which sample completes the gesture and what bounds it reports, and
 * how pauses, jumps and repeated times restart the count. The last test checks that
 * KVTQuickCaptureGestureRecognizer feeds only the recogniser of its mode and that reset leaves its
 * mode and sensitivity as they were.
 */
#include "capture/quick/gestures/KVTHorizontalShakeRecognizer.h"
#include "capture/quick/gestures/KVTQuickCaptureGestureRecognizer.h"

#include "GestureSamples.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovrin {
namespace {

using test::feed;
using test::Stroke;
using test::zigzagAt60Hz;

using test::high;
using test::low;
using test::medium;
using test::off;

TEST(KVTHorizontalShakeRecognizer, RecognisesFourQuickLegs)
{
    // zigzagAt60Hz takes the start point, leg count, leg length, seconds per leg and, where given,
    // the downward travel per sample; 1.125 × 8 = 9 down against 30 across is 30 %, under the
    // bound that 12.8 crosses.
    const struct {
        const char* name;
        KVTShakeSensitivity sensitivity;
        Stroke stroke;
        bool recognized;
    } cases[] = {
        {"medium: four legs of 24 in 0.6 s", medium, zigzagAt60Hz(300, 300, 4, 24, 0.15), true},
        {"medium: four legs of 30 in 0.6 s", medium, zigzagAt60Hz(300, 300, 4, 30, 0.15), true},
        {"medium: three legs", medium, zigzagAt60Hz(300, 300, 3, 30, 0.15), false},
        {"medium: legs of 20 are too short", medium, zigzagAt60Hz(300, 300, 5, 20, 0.1), false},
        {"high: legs of 20 count", high, zigzagAt60Hz(300, 300, 4, 20, 0.1), true},
        {"low: legs of 30 are too short", low, zigzagAt60Hz(300, 300, 5, 30, 0.1), false},
        {"low: legs of 40 count", low, zigzagAt60Hz(300, 300, 4, 40, 0.1), true},
        {"medium: four legs over 1 s are too slow", medium, zigzagAt60Hz(300, 300, 4, 40, 0.25), false},
        {"high: four legs over 1 s", high, zigzagAt60Hz(300, 300, 4, 40, 0.25), true},
        // 8 samples a leg: 30 across against 1.6 × 8 = 12.8 down per leg.
        {"medium: vertical travel above 40 %", medium, zigzagAt60Hz(300, 300, 4, 30, 8 / 60.0, 1.6), false},
        {"medium: vertical travel of 30 %", medium, zigzagAt60Hz(300, 300, 4, 30, 8 / 60.0, 1.125), true},
        {"off", off, zigzagAt60Hz(300, 300, 6, 60, 0.1), false},
    };
    for (const auto& c : cases) {
        KVTHorizontalShakeRecognizer recognizer(c.sensitivity);
        const auto at = feed(recognizer, c.stroke);
        EXPECT_EQ(at.has_value(), c.recognized) << c.name;
        if (at) {
            // Four legs from x0: right to x0 + length, left, right, left. The fourth leg counts on
            // the first sample that is back the minimum leg length from the right extreme.
            const std::size_t perLeg = (c.stroke.size() - 1) / 4;
            const double x0 = c.stroke.front().point.x;
            // The end of the first leg is the right extreme that the fourth leg moves back from.
            const double extreme = c.stroke[perLeg].point.x;
            // The search starts at the first sample of the fourth leg and walks forward; the 1e-9
            // lets a sample exactly one minimum leg back count despite rounding.
            std::size_t completes = 3 * perLeg + 1;
            while (completes < c.stroke.size()
                && !(extreme - c.stroke[completes].point.x
                    >= KVTHorizontalShakeRecognizer::minimumLeg(c.sensitivity) - 1e-9)) {
                ++completes;
            }
            // feed returns the index of the sample on which consume reported the shake.
            EXPECT_EQ(*at, completes) << c.name << ": the sample that completes the fourth leg";
            EXPECT_GT(extreme, x0);
            ASSERT_TRUE(recognizer.recognizedBounds());
            double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
            // The expected bounds cover the samples from the first through the completing one and
            // no later ones, and are compared exactly.
            for (std::size_t i = 0; i <= *at; ++i) {
                const auto& sample = c.stroke[i];
                minX = std::min(minX, sample.point.x);
                maxX = std::max(maxX, sample.point.x);
                minY = std::min(minY, sample.point.y);
                maxY = std::max(maxY, sample.point.y);
            }
            EXPECT_EQ(*recognizer.recognizedBounds(), (GestureRect{minX, minY, maxX - minX, maxY - minY})) << c.name;
            // After reporting, the recogniser is back to no legs and no previous point, so the
            // next sample starts a new gesture.
            EXPECT_EQ(recognizer.legs(), 0) << "returned to its start values";
            EXPECT_FALSE(recognizer.previousPoint());
        }
    }
}

TEST(KVTHorizontalShakeRecognizer, PausesAndJumpsRestartAtTheSample)
{
    const struct {
        const char* name;
        GesturePoint next;
        double nextTime;
        int legsAfter;
    } cases[] = {
        {"a pause of 0.2 s", {330, 300}, 0.2, 1},
        {"a pause above 0.22 s", {330, 300}, 0.23, 0},
        {"a jump of 500 points", {800, 300}, 0.01, 0},
        {"a vertical jump of 500 points", {330, 800}, 0.01, 0},
        {"the same time", {330, 300}, 0, 0},
    };
    // Each case gives one sample at (300, 300) then a second; a step of 30 to the right after 0.2
    // s counts as one leg at medium, while a longer pause, a 500-point jump either way or an
    // unchanged time throws the count away.
    for (const auto& c : cases) {
        KVTHorizontalShakeRecognizer recognizer(medium);
        recognizer.consume({300, 300}, 0);
        recognizer.consume(c.next, c.nextTime);
        EXPECT_EQ(recognizer.legs(), c.legsAfter) << c.name;
        ASSERT_TRUE(recognizer.previousPoint()) << c.name;
        EXPECT_EQ(*recognizer.previousPoint(), c.next) << c.name << ": the gesture now starts at this sample";
    }
    // A pause in the middle of a shake: the legs before it no longer count.
    KVTHorizontalShakeRecognizer recognizer(medium);
    Stroke stroke = zigzagAt60Hz(300, 300, 4, 30, 0.15);
    // Moving the second half of the stroke 0.3 s later puts a pause above 0.22 s mid-shake,
    // leaving too few legs after it to recognise.
    for (std::size_t i = stroke.size() / 2; i < stroke.size(); ++i) {
        stroke[i].time += 0.3;
    }
    EXPECT_FALSE(feed(recognizer, stroke));
}

TEST(KVTQuickCaptureGestureRecognizer, FeedsTheRecogniserOfItsModeAndResetsBoth)
{
    KVTQuickCaptureGestureRecognizer shake(KVTQuickCaptureGestureMode::horizontalShake, medium);
    const Stroke zigzag = zigzagAt60Hz(300, 300, 4, 30, 0.15);
    bool recognized = false;
    for (const auto& sample : zigzag) {
        // The assignment in the condition stops feeding at the first sample that reports a shake.
        if ((recognized = shake.consume(sample.point, sample.time))) {
            break;
        }
    }
    EXPECT_TRUE(recognized);
    EXPECT_TRUE(shake.recognizedBounds());
    EXPECT_TRUE(shake.circle.samples().empty()) << "the circle recogniser is not fed in shake mode";

    KVTQuickCaptureGestureRecognizer circle(KVTQuickCaptureGestureMode::circle, medium);
    // All samples but the last go to circle mode; none may report a circle, and the shake
    // recogniser must stay unfed.
    for (std::size_t i = 0; i + 1 < zigzag.size(); ++i) {
        EXPECT_FALSE(circle.consume(zigzag[i].point, zigzag[i].time));
    }
    EXPECT_FALSE(circle.circle.samples().empty());
    EXPECT_FALSE(circle.shake.previousPoint());
    // reset clears the circle recogniser's samples while the mode and sensitivity stay as
    // constructed.
    circle.reset();
    EXPECT_TRUE(circle.circle.samples().empty());
    EXPECT_EQ(circle.mode, KVTQuickCaptureGestureMode::circle);
    EXPECT_EQ(circle.sensitivity, medium);
}

} // namespace
} // namespace tovrin
