#include "windows/BottomLeftCornerService.h"

#include "PointerTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using test::screenPoint;
using test::XTestPointer;

// The corner service with a second pointer source on the same raw events as a fence: both read
// each batch, the corner's first, so once the fence has a position the corner has handled it.
class BottomLeftCornerServiceTest : public testing::Test {
protected:
    XTestPointer pointer;
    std::shared_ptr<X11RawInput> rawInput = X11RawInput::open();
    int entries = 0;
    BottomLeftCornerService corner{[this] { ++entries; }, rawInput};
    std::vector<PanelPoint> fenced;
    std::unique_ptr<MouseFollowService> fence;

    void SetUp() override { ASSERT_TRUE(rawInput); }

    void startFence()
    {
        fence = std::make_unique<MouseFollowService>([this](PanelPoint point) { fenced.push_back(point); }, rawInput);
        fence->start();
    }

    // Moves the pointer (X coordinates) and waits until the corner has seen it.
    void moveTo(int x, int y)
    {
        pointer.moveTo(x, y);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fenced.empty() && fenced.back() == screenPoint(x, y); }, 30000))
            << "(" << x << ", " << y << ")";
    }
};

TEST_F(BottomLeftCornerServiceTest, FiresOnEachEntry)
{
    pointer.moveTo(400, 300);
    corner.apply(true);
    startFence();
    ASSERT_TRUE(corner.mouse() && corner.mouse()->isStarted());
    EXPECT_EQ(corner.entryLatch().screenFrame, (PanelRect{0, 0, 800, 600}));

    moveTo(5, 595);
    EXPECT_EQ(entries, 1);
    moveTo(20, 580);
    moveTo(47, 599);
    EXPECT_EQ(entries, 1) << "resting in the corner";
    moveTo(300, 300);
    moveTo(0, 599);
    EXPECT_EQ(entries, 2);
}

TEST_F(BottomLeftCornerServiceTest, SwitchedOnInTheCornerDoesNotFire)
{
    pointer.moveTo(3, 597);
    corner.apply(true);
    startFence();
    moveTo(4, 597);
    moveTo(10, 590);
    EXPECT_EQ(entries, 0);
    EXPECT_FALSE(corner.entryLatch().armed);
    moveTo(100, 500);
    moveTo(10, 590);
    EXPECT_EQ(entries, 1);
}

TEST_F(BottomLeftCornerServiceTest, SwitchingOffStopsThePointerSource)
{
    pointer.moveTo(400, 300);
    corner.apply(true);
    corner.apply(true);
    startFence();
    corner.apply(false);
    EXPECT_FALSE(corner.mouse()->isStarted());
    EXPECT_FALSE(corner.entryLatch().screenFrame.has_value()) << "the latch starts over";
    moveTo(5, 595);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(rawInput->selectedMask(), X11RawInput::rawMotion) << "only the fence still listens";

    // On again with the pointer in the corner: the first sample does not fire.
    corner.apply(true);
    moveTo(6, 595);
    EXPECT_EQ(entries, 0);
}

} // namespace
} // namespace tovrin
