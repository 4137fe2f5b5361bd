/*
 * Tests a circle gesture recogniser by feeding it strokes built by the GestureSamples helpers and
 * checking whether, and at which sample, it reports a circle and what bounds it keeps. limitCases
 * pairs strokes just inside and just outside each bound. It is shared by the per-limit test and
 * the mirror test, which reruns only the accepted strokes with y turned over. The other tests
 * cover when consume restarts or empties its sample list, trimming by time window and the
 * maximumSamples cap, how long recognizedBounds lasts, reset keeping storage, and the off
 * sensitivity doing nothing.
 */
#include "capture/quick/gestures/KVTCircleGestureRecognizer.h"

#include "GestureSamples.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovrin {
namespace {

using test::atAngles;
using test::ellipse;
using test::ellipseAt60Hz;
using test::feed;
using test::Stroke;
using test::through;

using test::high;
using test::low;
using test::medium;
using test::off;

// Returns count angles from 0 to sweep inclusive, in equal steps of sweep / (count - 1); evenly(7,
// 360) gives 0, 60, ..., 360, so a full turn ends on its start angle. count must be at least 2, or
// the step divides by zero.
std::vector<double> evenly(int count, double sweep)
{
    std::vector<double> degrees;
    for (int i = 0; i < count; ++i) {
        degrees.push_back(sweep * i / (count - 1));
    }
    return degrees;
}

// Gestures at each limit of the recogniser, each beside its neighbour on the other side of that
// limit.
struct Case {
    // Printed with each failed expectation so the failing case can be told apart from its
    // neighbour.
    std::string name;
    KVTShakeSensitivity sensitivity;
    Stroke stroke;
    // Whether feeding the whole stroke should report a circle.
    bool recognized;
};

std::vector<Case> limitCases()
{
    // A loop that goes three steps forward and one back: it turns both ways. No stroke is refused
    // by the one-way rule (net turn at least 0.85 of the total) alone: turning back lengthens the
    // smoothed path without adding area, and by the time the net turn falls under 0.85 of the
    // total, the roundness bound (0.86) has refused the loop already (a search over loops that
    // pass every other bound found none below 0.90).
    const auto scribble = [](double back) {
        std::vector<double> degrees;
        double angle = 0;
        // Forward steps are 15 + back and every third step goes back by back, so each three steps
        // net 30 + back degrees; scribble(20) runs 0, 35, 70, 50, 85, 120, 100, ...
        for (int i = 0; angle < 360; ++i) {
            degrees.push_back(angle);
            angle += i % 3 == 2 ? -back : 15 + back;
        }
        // The loop stops on the first angle at or past 360 without recording it, so the closing
        // sample is added at exactly 360.
        degrees.push_back(360);
        return degrees;
    };
    // A loop of nine samples whose last step sweeps more than a quarter turn around its centre
    // (about 95 degrees after smoothing). Every other bound holds with room to spare: box,
    // closure, end directions, ring, net and total turn, radial error, roundness and pace.
    const std::vector<GesturePoint> sweep
        = {{560, 389}, {556, 435}, {535, 455}, {515, 465}, {455, 478}, {472, 439}, {449, 361}, {466, 327}, {554, 380}};
    // The same nine samples with one point inserted before the last, splitting the wide final step
    // in two.
    std::vector<GesturePoint> sweepInTwo = sweep;
    sweepInTwo.insert(sweepInTwo.end() - 1, GesturePoint{510, 340});
    // Neighbouring cases change one quantity; the ellipse radii are half the box named, so radii
    // 20 by 5.5 draw the 40 by 11 box.
    return {
        {"last step over a quarter turn", high, through(sweep, 0.3), false},
        {"the same loop with a sample halfway along that step", high, through(sweepInTwo, 0.3), true},
        {"seven samples over 0.3 s", low, atAngles(evenly(7, 360), 0.3), false},
        {"eight samples over 0.3 s", low, atAngles(evenly(8, 360), 0.3), true},
        {"eight samples over 0.22 s", low, atAngles(evenly(8, 360), 0.22), true},
        {"eight samples over 0.21 s (too quick)", high, atAngles(evenly(8, 360), 0.21), false},
        {"eight samples over 0.4 s", high, atAngles(evenly(8, 360), 0.4), false},
        {"eleven samples over 0.4 s", high, atAngles(evenly(11, 360), 0.4), false},
        {"twelve samples over 0.4 s", high, atAngles(evenly(12, 360), 0.4), true},
        {"box 40 by 11", high, ellipse(500, 400, 20, 5.5, 25, 0.6), false},
        {"box 40 by 12", high, ellipse(500, 400, 20, 6, 25, 0.6), true},
        {"box 31 by 31", high, ellipse(500, 400, 15.5, 15.5, 25, 0.6), false},
        {"box 33 by 33", high, ellipse(500, 400, 16.5, 16.5, 25, 0.6), true},
        {"two turns, no shorter loop spans 0.22 s", low, atAngles(evenly(17, 720), 0.3), false},
        {"one turn over the same time", low, atAngles(evenly(17, 360), 0.3), true},
        {"three quarters of a turn", high, atAngles(evenly(19, 270), 0.6), false},
        {"scribble back and forth", high, atAngles(scribble(40), 0.8), false},
        {"small wobbles", high, atAngles(scribble(20), 0.8), true},
        {"low: a circle over 0.5 s", low, ellipseAt60Hz(500, 400, 60, 40, 0.5), false},
        {"medium: a circle over 0.5 s", medium, ellipseAt60Hz(500, 400, 60, 40, 0.5), true},
        {"medium: a circle over 0.7 s", medium, ellipseAt60Hz(500, 400, 60, 40, 0.7), false},
        {"high: a circle over 1.8 s", high, ellipseAt60Hz(500, 400, 60, 40, 1.8), true},
        {"high: a circle over 2.5 s", high, ellipseAt60Hz(500, 400, 60, 40, 2.5), false},
        {"off: a perfect circle", off, ellipseAt60Hz(500, 400, 60, 40, 0.5), false},
    };
}

TEST(KVTCircleGestureRecognizer, RecognisesOnEachSideOfEachLimit)
{
    for (const auto& c : limitCases()) {
        // A fresh recogniser per case, so no samples from the previous stroke reach this one.
        KVTCircleGestureRecognizer recognizer(c.sensitivity);
        const auto at = feed(recognizer, c.stroke);
        EXPECT_EQ(at.has_value(), c.recognized) << c.name;
        // On success the recogniser empties its sample list but keeps the bounds of the circle it
        // found.
        if (at) {
            EXPECT_TRUE(recognizer.samples().empty()) << c.name << ": a recognised circle forgets its samples";
            ASSERT_TRUE(recognizer.recognizedBounds()) << c.name;
        }
    }
}

TEST(KVTCircleGestureRecognizer, MirroredCirclesAreRecognisedAlike)
{
    // Only |S|, |area| and distances count: turning the y axis over changes no answer.
    std::vector<Case> accepted;
    // Only accepted strokes are kept: the comparison needs a completing sample and bounds, which a
    // rejected stroke does not have.
    for (const auto& c : limitCases()) {
        if (c.recognized) {
            accepted.push_back(c);
        }
    }
    for (const auto sensitivity : {high, medium, low}) {
        // A circle lasting 0.8 of each window adds a generated stroke for every active
        // sensitivity.
        const double window = KVTCircleGestureRecognizer::timeWindow(sensitivity);
        accepted.push_back({"generated", sensitivity, ellipseAt60Hz(700, 300, 80, 50, window * 0.8), true});
    }
    // Guards against the filter leaving too few strokes for the comparison to mean much.
    ASSERT_GT(accepted.size(), 8u);
    for (const auto& c : accepted) {
        KVTCircleGestureRecognizer upright(c.sensitivity);
        KVTCircleGestureRecognizer flipped(c.sensitivity);
        const auto uprightAt = feed(upright, c.stroke);
        // test::mirrored turns y over as y → 1000 - y, which the y check below relies on.
        const auto flippedAt = feed(flipped, test::mirrored(c.stroke));
        ASSERT_TRUE(uprightAt) << c.name;
        // The same sample index must complete both strokes.
        EXPECT_EQ(flippedAt, uprightAt) << c.name;
        ASSERT_TRUE(flipped.recognizedBounds()) << c.name;
        const GestureRect a = *upright.recognizedBounds();
        const GestureRect b = *flipped.recognizedBounds();
        EXPECT_NEAR(b.x, a.x, 1e-9) << c.name;
        EXPECT_NEAR(b.width, a.width, 1e-9) << c.name;
        EXPECT_NEAR(b.height, a.height, 1e-9) << c.name;
        // Mirroring swaps the box's top and bottom edges: a box at y 360 with height 80 spans 360
        // to 440 and maps to 560 to 640, so its new y is 1000 - 440 = 560.
        EXPECT_NEAR(b.y, 1000 - (a.y + a.height), 1e-9) << c.name;
    }
}

TEST(KVTCircleGestureRecognizer, GeneratedCirclesAt60HzForEverySensitivity)
{
    const struct {
        KVTShakeSensitivity sensitivity;
        double duration;
        bool recognized;
    } cases[] = {
        {high, 0.3, true},
        {high, 1.0, true},
        {high, 1.9, true},
        {high, 2.2, false},
        {medium, 0.3, true},
        {medium, 0.5, true},
        {medium, 0.65, false},
        {low, 0.23, true},
        {low, 0.3, true},
        {low, 0.4, false},
    };
    for (const auto& c : cases) {
        // Each duration is tried on a flat ellipse, a circle of radius 30 and a wide ellipse of
        // 150 by 70.
        for (const auto& [rx, ry] : {std::pair{60.0, 40.0}, {30.0, 30.0}, {150.0, 70.0}}) {
            KVTCircleGestureRecognizer recognizer(c.sensitivity);
            const Stroke stroke = ellipseAt60Hz(800, 500, rx, ry, c.duration);
            const auto at = feed(recognizer, stroke);
            // rawValue gives the sensitivity's name for the failure message.
            const std::string name = std::string(rawValue(c.sensitivity)) + " over " + std::to_string(c.duration)
                + " s, radii " + std::to_string(rx) + "x" + std::to_string(ry);
            EXPECT_EQ(at.has_value(), c.recognized) << name;
            if (at) {
                const GestureRect bounds = *recognizer.recognizedBounds();
                // The box must be centred on (800, 500) and sized 2·rx by 2·ry within a fifth of
                // each radius; radius 60 allows 12 points either way.
                EXPECT_NEAR(bounds.x + bounds.width / 2, 800, rx * 0.2) << name;
                EXPECT_NEAR(bounds.y + bounds.height / 2, 500, ry * 0.2) << name;
                EXPECT_NEAR(bounds.width, 2 * rx, rx * 0.2) << name;
                EXPECT_NEAR(bounds.height, 2 * ry, ry * 0.2) << name;
            }
        }
    }
}

TEST(KVTCircleGestureRecognizer, ContinuityRestartsTheSampleList)
{
    const struct {
        const char* name;
        GesturePoint second;
        double secondTime;
        std::size_t samplesAfter;
    } cases[] = {
        {"a gap of exactly 0.28 s", {101, 100}, 0.28, 2},
        {"a gap above 0.28 s", {101, 100}, 0.2800001, 1},
        {"the same time", {101, 100}, 0, 1},
        {"an earlier time", {101, 100}, -0.01, 1},
        {"a jump of 499.9 points", {599.9, 100}, 0.01, 2},
        {"a jump of 500 points across", {600, 100}, 0.01, 1},
        {"a jump of 500 points down", {100, 600}, 0.01, 1},
        {"not finite", {NAN, 100}, 0.01, 0},
        {"infinite time", {100, 100}, INFINITY, 0},
    };
    // Every case starts from one sample at (100, 100) at time 0; samplesAfter 2 means the second
    // sample was appended, 1 that the list restarted at it, and 0 that a non-finite value left the
    // list empty, dropping the first sample too.
    for (const auto& c : cases) {
        KVTCircleGestureRecognizer recognizer(high);
        // One sample alone can never complete a circle.
        EXPECT_FALSE(recognizer.consume({100, 100}, 0));
        EXPECT_FALSE(recognizer.consume(c.second, c.secondTime));
        EXPECT_EQ(recognizer.samples().size(), c.samplesAfter) << c.name;
    }
}

TEST(KVTCircleGestureRecognizer, KeepsSamplesOfItsTimeWindowOnly)
{
    for (const auto sensitivity : {high, medium, low}) {
        const double window = KVTCircleGestureRecognizer::timeWindow(sensitivity);
        KVTCircleGestureRecognizer recognizer(sensitivity);
        // A straight line never closes: samples only pile up.
        for (int i = 0; i <= 200; ++i) {
            // Samples arrive at 60 Hz along a straight line, one point to the right each time.
            const double time = i / 60.0;
            recognizer.consume({100.0 + i, 100}, time);
            const auto& samples = recognizer.samples();
            ASSERT_FALSE(samples.empty());
            // After every sample the oldest kept one is at most one window old.
            EXPECT_LE(time - samples.front().time, window) << rawValue(sensitivity) << " at " << i;
            EXPECT_LE(samples.size(), KVTCircleGestureRecognizer::maximumSamples);
        }
    }
    // A sample exactly at the window's age stays.
    KVTCircleGestureRecognizer recognizer(low);
    recognizer.consume({0, 0}, 0);
    recognizer.consume({1, 0}, 0.125);
    recognizer.consume({2, 0}, 0.25);
    // The fourth sample arrives 0.325 s after the first; for low that age is still inside the
    // window, so nothing is trimmed.
    recognizer.consume({3, 0}, 0.325);
    EXPECT_EQ(recognizer.samples().size(), 4u);
    EXPECT_EQ(recognizer.samples().front().time, 0);
    // At most 160 samples: at 100 Hz, the high window holds 201.
    KVTCircleGestureRecognizer dense(high);
    // 300 samples at 100 Hz; the cap keeps only the newest 160, indices 140 to 299, so the front
    // is the one at 1.40 s.
    for (int i = 0; i < 300; ++i) {
        dense.consume({static_cast<double>(i), 0}, i / 100.0);
    }
    EXPECT_EQ(dense.samples().size(), 160u);
    EXPECT_EQ(dense.samples().front().time, 140 / 100.0);
}

TEST(KVTCircleGestureRecognizer, BoundsLastUntilTheNextSampleAndResetKeepsStorage)
{
    KVTCircleGestureRecognizer recognizer(high);
    const Stroke stroke = ellipseAt60Hz(400, 300, 60, 40, 0.8);
    const auto at = feed(recognizer, stroke);
    ASSERT_TRUE(at);
    EXPECT_TRUE(recognizer.recognizedBounds());
    EXPECT_TRUE(recognizer.samples().empty());
    // A sample 0.02 s after the circle clears the bounds and begins a fresh list with itself.
    EXPECT_FALSE(recognizer.consume({400, 300}, stroke.back().time + 0.02));
    EXPECT_FALSE(recognizer.recognizedBounds());
    EXPECT_EQ(recognizer.samples().size(), 1u) << "the next sample starts afresh";

    for (int i = 0; i < 100; ++i) {
        // Time 20 is far past the last sample, so the list restarts and then grows along a line
        // that never closes, giving it storage to keep.
        recognizer.consume({400.0 + i, 300}, 20 + i / 60.0);
    }
    const auto capacity = recognizer.samples().capacity();
    recognizer.reset();
    EXPECT_TRUE(recognizer.samples().empty());
    // reset empties the list without releasing its allocation.
    EXPECT_EQ(recognizer.samples().capacity(), capacity);
}

TEST(KVTCircleGestureRecognizer, OffNeverRecognisesAndStaysEmpty)
{
    KVTCircleGestureRecognizer recognizer(off);
    // Checked after every sample: off neither stores samples nor reports bounds at any point.
    for (const auto& sample : ellipseAt60Hz(500, 400, 60, 40, 0.5)) {
        EXPECT_FALSE(recognizer.consume(sample.point, sample.time));
        EXPECT_TRUE(recognizer.samples().empty());
        EXPECT_FALSE(recognizer.recognizedBounds());
    }
}

} // namespace
} // namespace tovrin
