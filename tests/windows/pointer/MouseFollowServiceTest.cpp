/*
 * Tests a service that reports the pointer position through its callback. It reports once at
 * start, then once per new position while subscribed to raw motion, or on a fallback timer when it
 * has no raw input. Stopping or destroying it must end its raw-input subscription. Each test moves
 * the real pointer on the private display, then runs the event loop until the expected delivery
 * arrives, because motion deliveries come asynchronously.
 */
#include "windows/MouseFollowService.h"

#include "PointerTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace tovrin {
namespace {

using test::screenPoint;
using test::XTestPointer;

// Each test gets its own pointer, its own raw-input connection and a log of every delivered
// position, in order.
class MouseFollowServiceTest : public testing::Test {
protected:
    XTestPointer pointer;
    std::shared_ptr<X11RawInput> rawInput = X11RawInput::open();
    std::vector<PanelPoint> delivered;

    // The raw input is a parameter so a test can pass nullptr and force the timer path instead of
    // the raw-motion subscription.
    std::unique_ptr<MouseFollowService> makeService(std::shared_ptr<X11RawInput> input)
    {
        return std::make_unique<MouseFollowService>([this](PanelPoint point) { delivered.push_back(point); }, input);
    }

    // Waits until `point` was delivered last.
    bool deliveredLast(PanelPoint point)
    {
        // Runs the event loop for up to 30 s. Only the newest entry counts, so an older delivery
        // of the same point does not satisfy the wait.
        return QTest::qWaitFor([&] { return !delivered.empty() && delivered.back() == point; }, 30000);
    }

    // Checks only neighbouring entries: a position may come back after a different one, but never
    // twice in a row.
    void expectNoRepeats() const
    {
        for (std::size_t index = 1; index < delivered.size(); ++index) {
            EXPECT_FALSE(delivered[index] == delivered[index - 1]) << "position " << index << " repeated";
        }
    }
};

TEST_F(MouseFollowServiceTest, FollowsRawMotionWithoutRepeating)
{
    ASSERT_TRUE(rawInput);
    pointer.moveTo(100, 100);
    auto service = makeService(rawInput);
    service->start();
    // No wait is needed here, because `start` delivers the current position before it returns.
    ASSERT_EQ(delivered.size(), 1u) << "the current position at once";
    EXPECT_EQ(delivered.front(), screenPoint(100, 100));
    EXPECT_TRUE(service->hasGlobalMonitor());
    EXPECT_FALSE(service->hasFallbackTimer());
    EXPECT_EQ(rawInput->selectedMask(), X11RawInput::rawMotion);

    // The last step is 100 + 20·10 = 300, 100 + 20·5 = 200. In-between positions may be merged, so
    // only the final one is awaited.
    for (int step = 1; step <= 20; ++step) {
        pointer.moveTo(100 + step * 10, 100 + step * 5);
    }
    ASSERT_TRUE(deliveredLast(screenPoint(300, 200)));
    expectNoRepeats();

    service->stop();
    EXPECT_FALSE(service->isStarted());
    // Zero means this service was the only subscriber on the connection and gave back its mask.
    EXPECT_EQ(rawInput->selectedMask(), 0u) << "the subscription ended";
}

TEST_F(MouseFollowServiceTest, StartTwiceDeliversOnce)
{
    pointer.moveTo(40, 50);
    auto service = makeService(rawInput);
    service->start();
    // The second `start` is a no-op: nothing more is delivered and no second monitor is added.
    service->start();
    EXPECT_EQ(delivered.size(), 1u);

    // A second subscriber of the same raw events is the fence: once it has a movement, the
    // service has read it too.
    std::vector<PanelPoint> fence;
    MouseFollowService fenceService([&](PanelPoint point) { fence.push_back(point); }, rawInput);
    fenceService.start();
    pointer.moveTo(41, 50);
    // The fence's two entries are its own start-up position and (41, 50). By then the service has
    // read the same batch, so exactly one more entry proves no duplicate monitor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fence.size() == 2; }, 30000));
    EXPECT_EQ(delivered.size(), 2u) << "one monitor: each position once";
    EXPECT_EQ(delivered.back(), screenPoint(41, 50));
}

TEST_F(MouseFollowServiceTest, StopThenStartDeliversAgain)
{
    pointer.moveTo(200, 300);
    auto service = makeService(rawInput);
    service->start();
    service->stop();
    service->start();
    // A restart delivers the current position even if it is unchanged, so the no-repeat rule
    // starts over with each `start`.
    ASSERT_EQ(delivered.size(), 2u) << "the unchanged position again";
    EXPECT_EQ(delivered[0], screenPoint(200, 300));
    EXPECT_EQ(delivered[1], screenPoint(200, 300));
}

TEST_F(MouseFollowServiceTest, SamplesOnATimerWithoutRawEvents)
{
    pointer.moveTo(10, 20);
    auto service = makeService(nullptr);
    service->start();
    EXPECT_FALSE(service->hasGlobalMonitor());
    ASSERT_TRUE(service->hasFallbackTimer());
    // Xvfb reports 60 frames a second.
    EXPECT_EQ(service->fallbackTimerInterval(), std::chrono::milliseconds(17));
    pointer.moveTo(700, 500);
    ASSERT_TRUE(deliveredLast(screenPoint(700, 500)));
    expectNoRepeats();
    service->stop();
    EXPECT_FALSE(service->hasFallbackTimer());
}

TEST_F(MouseFollowServiceTest, ReleasedWhileStarted)
{
    auto service = makeService(rawInput);
    service->start();
    // Destroying the service while it is started must unsubscribe, just as `stop` does.
    service.reset();
    EXPECT_EQ(rawInput->selectedMask(), 0u);
}

TEST(MouseFollowServiceInterval, FallbackInterval)
{
    // The interval is 1 / hertz seconds. The fastest finite rate is clamped to 60–120 Hz, and 60
    // Hz is used when no rate is left. For example, {240, 60} gives 120, {30} gives 60, and {NaN,
    // 90} gives 90.
    const struct {
        const char* name;
        std::vector<double> rates;
        double hertz;
    } cases[] = {
        {"144 Hz", {144}, 120},
        {"60 Hz", {60}, 60},
        {"no screen", {}, 60},
        {"fastest of several", {60, 75, 30}, 75},
        {"240 Hz is capped", {240, 60}, 120},
        {"slower than 60", {30}, 60},
        {"unreadable rates are ignored", {std::numeric_limits<double>::quiet_NaN(), 90}, 90},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(MouseFollowService::fallbackInterval(c.rates).count(), 1.0 / c.hertz) << c.name;
    }
}

} // namespace
} // namespace tovrin
