#include "platform/x11/X11RawInput.h"

#include "fakes/PrivateXServer.h"
#include "fakes/XTestPointer.h"

#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tovrin {
namespace {

using test::XTestPointer;

// What one subscriber received, event by event.
struct Received {
    std::vector<X11RawInput::Event> events;

    X11RawInput::Handler handler()
    {
        return [this](std::span<const X11RawInput::Event> batch) {
            events.insert(events.end(), batch.begin(), batch.end());
        };
    }
    int count(std::uint32_t kind) const
    {
        return static_cast<int>(
            std::count_if(events.begin(), events.end(), [kind](const auto& e) { return e.kind == kind; }));
    }
};

class X11RawInputTest : public testing::Test {
protected:
    std::shared_ptr<X11RawInput> input = X11RawInput::open();
    XTestPointer pointer;

    void SetUp() override { ASSERT_TRUE(input) << "the test display offers XInput 2.2"; }
};

TEST_F(X11RawInputTest, SelectsTheUnionOfItsSubscribers)
{
    Received motion;
    Received buttons;
    EXPECT_EQ(input->selectedMask(), 0u);
    auto first = input->subscribe(X11RawInput::rawMotion, motion.handler());
    ASSERT_TRUE(first);
    EXPECT_EQ(input->selectedMask(), X11RawInput::rawMotion);
    auto second = input->subscribe(X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease, buttons.handler());
    ASSERT_TRUE(second);
    EXPECT_EQ(
        input->selectedMask(), X11RawInput::rawMotion | X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease);
    first->reset();
    EXPECT_EQ(input->selectedMask(), X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease);
    second.reset();
    EXPECT_EQ(input->selectedMask(), 0u);

    EXPECT_FALSE(input->subscribe(0, motion.handler())) << "a mask without a known kind";
    EXPECT_FALSE(input->subscribe(1u << 3, motion.handler())) << "a mask without a known kind";
    EXPECT_FALSE(input->subscribe(X11RawInput::rawMotion, {})) << "no handler";
}

TEST_F(X11RawInputTest, DeliversEachSubscriberItsKinds)
{
    Received motion;
    Received buttons;
    Received everything;
    auto a = input->subscribe(X11RawInput::rawMotion, motion.handler());
    auto b = input->subscribe(X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease, buttons.handler());
    auto c = input->subscribe(
        X11RawInput::rawMotion | X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease, everything.handler());

    pointer.moveTo(100, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.count(X11RawInput::rawMotion) > 0; }, 30000));
    pointer.click(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttons.events.size() == 2; }, 30000));
    EXPECT_EQ(buttons.events[0].kind, X11RawInput::rawButtonPress);
    EXPECT_EQ(buttons.events[0].button, 3u);
    EXPECT_EQ(buttons.events[1].kind, X11RawInput::rawButtonRelease);
    EXPECT_EQ(buttons.events[1].button, 3u);
    EXPECT_LE(buttons.events[0].time, buttons.events[1].time);
    EXPECT_EQ(motion.count(X11RawInput::rawButtonPress) + motion.count(X11RawInput::rawButtonRelease), 0);
    // The subscriber of every kind saw the same events in the server's order.
    EXPECT_EQ(everything.count(X11RawInput::rawMotion), motion.count(X11RawInput::rawMotion));
    EXPECT_EQ(everything.count(X11RawInput::rawButtonPress), 1);
    EXPECT_EQ(everything.events.back().kind, X11RawInput::rawButtonRelease);
}

TEST_F(X11RawInputTest, EndedSubscriptionsReceiveNothing)
{
    Received ended;
    Received fence;
    auto subscription = input->subscribe(X11RawInput::rawMotion, ended.handler());
    auto fenceSubscription = input->subscribe(X11RawInput::rawMotion, fence.handler());
    pointer.moveTo(10, 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.events.empty() && !fence.events.empty(); }, 30000));

    subscription->reset();
    EXPECT_FALSE(subscription->isActive());
    const auto before = ended.events.size();
    const auto fenceBefore = fence.events.size();
    pointer.moveTo(300, 200);
    // Both read the same events: once the fence has them, the ended one would have too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fence.events.size() > fenceBefore; }, 30000));
    EXPECT_EQ(ended.events.size(), before);
}

TEST_F(X11RawInputTest, HandlersMayUnsubscribeWhileDelivering)
{
    std::optional<X11RawInput::Subscription> self;
    std::optional<X11RawInput::Subscription> other;
    int selfCalls = 0;
    int otherCalls = 0;
    self = input->subscribe(X11RawInput::rawMotion, [&](std::span<const X11RawInput::Event>) {
        ++selfCalls;
        self.reset();
        other.reset();
    });
    other = input->subscribe(X11RawInput::rawMotion, [&](std::span<const X11RawInput::Event>) { ++otherCalls; });
    Received fence;
    auto fenceSubscription = input->subscribe(X11RawInput::rawMotion, fence.handler());
    pointer.moveTo(50, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fence.events.empty(); }, 30000));
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(otherCalls, 0) << "ended by an earlier handler of the same read";
    EXPECT_EQ(input->selectedMask(), X11RawInput::rawMotion);
}

TEST_F(X11RawInputTest, SubscriptionOutlivesTheInput)
{
    Received received;
    auto subscription = input->subscribe(X11RawInput::rawMotion, received.handler());
    input.reset();
    EXPECT_FALSE(subscription->isActive());
    subscription->reset();
}

} // namespace
} // namespace tovrin
