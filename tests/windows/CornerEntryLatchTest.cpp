/*
 * Tests CornerEntryLatch, which takes one pointer sample at a time, each with the frame of its
 * screen, and reports when the pointer enters the 48 × 48 square at the frame's origin corner.
 * Sequences replays cases of samples and checks both the value each consume call returns and the
 * armed flag after it. Regions checks how both squares follow from the screen frame, and that a
 * malformed sample leaves the latch unchanged.
 */
#include "windows/CornerEntryLatch.h"

#include "testsupport/NonFinite.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tovrin {
namespace {

using test::infinity;
using test::nan;

// Two screens side by side; the right one starts 200 above the left one's top, so its corner
// squares have negative y.
const PanelRect left{0, 0, 1280, 800};
const PanelRect right{1280, -200, 1920, 1080};

// One step of a sequence: an optional point and frame, the return expected from consume, and the
// expected armed flag after it.
struct Sample {
    std::optional<PanelPoint> point;
    std::optional<PanelRect> frame;
    bool fires;
    bool armedAfter;
};

TEST(CornerEntryLatch, Sequences)
{
    const struct {
        const char* name;
        std::vector<Sample> samples;
    } cases[] = {
        {"the first sample never fires, even in the corner", {{{{10, 10}}, left, false, false}}},
        {"armed from outside, fires at 47.9", {{{{500, 500}}, left, false, true}, {{{47.9, 0}}, left, true, false}}},
        {"48 is outside the entry square: stays armed",
            {{{{500, 500}}, left, false, true}, {{{48, 0}}, left, false, true}, {{{47.9, 47.9}}, left, true, false}}},
        {"resting in the corner fires once",
            {{{{500, 500}}, left, false, true}, {{{10, 10}}, left, true, false}, {{{12, 10}}, left, false, false},
                {{{30, 30}}, left, false, false}}},
        {"must leave the 72 × 72 region before firing again",
            {{{{500, 500}}, left, false, true}, {{{10, 10}}, left, true, false}, {{{59, 59}}, left, false, false},
                {{{10, 10}}, left, false, false}, {{{60, 10}}, left, false, true}, {{{10, 10}}, left, true, false}}},
        {"switched on in the corner: leave and come back",
            {{{{5, 5}}, left, false, false}, {{{5, 6}}, left, false, false}, {{{200, 200}}, left, false, true},
                {{{5, 5}}, left, true, false}}},
        {"into another screen's corner: the first sample there never fires",
            {{{{500, 500}}, left, false, true}, {{{1290, -190}}, right, false, false},
                {{{1285, -195}}, right, false, false}, {{{1400, 300}}, right, false, true},
                {{{1285, -195}}, right, true, false}}},
        {"another screen's corner, first sample outside its exit region: armed there",
            {{{{10, 10}}, left, false, false}, {{{1400, 300}}, right, false, true},
                {{{1281, -199}}, right, true, false}}},
        {"a changed frame of the same screen starts over",
            {{{{500, 500}}, left, false, true}, {{{10, 10}}, PanelRect{0, 0, 1440, 900}, false, false}}},
        {"malformed samples change nothing",
            {{{{500, 500}}, left, false, true}, {std::nullopt, left, false, true},
                {{{10, 10}}, std::nullopt, false, true}, {{{nan, 10}}, left, false, true},
                {{{10, infinity}}, left, false, true}, {{{10, 10}}, PanelRect{0, 0, 0, 800}, false, true},
                {{{10, 10}}, PanelRect{0, 0, 1280, -1}, false, true},
                {{{10, 10}}, PanelRect{nan, 0, 1280, 800}, false, true},
                {{{10, 10}}, PanelRect{0, 0, infinity, 800}, false, true}, {{{10, 10}}, left, true, false}}},
    };
    // A fresh latch for each case, so no case depends on the state another left.
    for (const auto& c : cases) {
        CornerEntryLatch latch;
        int index = 0;
        for (const Sample& sample : c.samples) {
            EXPECT_EQ(latch.consume(sample.point, sample.frame), sample.fires) << c.name << ", sample " << index;
            EXPECT_EQ(latch.armed, sample.armedAfter) << c.name << ", sample " << index;
            ++index;
        }
    }
}

TEST(CornerEntryLatch, Regions)
{
    CornerEntryLatch latch;
    latch.consume(PanelPoint{500, 500}, right);
    EXPECT_EQ(latch.screenFrame, right);
    // Worked from the right frame: the entry square starts at its corner (1280, -200), and the
    // exit square starts 12 earlier on each axis, at (1268, -212), and ends 60 inside, at (1340,
    // -140).
    EXPECT_EQ(latch.entryRegion(), (PanelRect{1280, -200, 48, 48}));
    EXPECT_EQ(latch.exitRegion(), (PanelRect{1268, -212, 72, 72}));
    // A malformed sample leaves every field as it was.
    const CornerEntryLatch before = latch;
    latch.consume(PanelPoint{nan, nan}, right);
    EXPECT_EQ(latch, before);
}

} // namespace
} // namespace tovrin
