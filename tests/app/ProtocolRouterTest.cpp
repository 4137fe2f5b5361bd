#include "app/ProtocolRouter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrin::test {
namespace {

TEST(ProtocolRouterTest, LinksWaitForTheHandlerThenGoStraightToIt)
{
    ProtocolRouter router;
    router.deliver("zentrovia://kvt/start");
    router.deliver("mailto:someone@example.com");
    router.deliver("Zentrovia://open");
    ASSERT_EQ(router.pendingURLs.size(), 2u);

    std::vector<std::string> handled;
    router.installHandler([&](const std::string& url) {
        handled.push_back(url);
        // A link that arrives while the queue is handed over is handled at once, after the
        // one being handled.
        if (handled.size() == 1) {
            router.deliver("zentrovia://sync");
        }
    });
    EXPECT_EQ(handled, (std::vector<std::string>{"zentrovia://kvt/start", "zentrovia://sync", "Zentrovia://open"}));
    EXPECT_TRUE(router.pendingURLs.empty());
}

TEST(ProtocolRouterTest, MainWindowRequestsCollapseUntilTheOpenActionIsInstalled)
{
    ProtocolRouter router;
    router.requestOpenSettings();
    router.requestOpenSettings();
    EXPECT_TRUE(router.hasPendingOpenSettingsRequest);
    int opened = 0;
    router.installOpenSettingsHandler([&] { ++opened; });
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(router.hasPendingOpenSettingsRequest);
    router.requestOpenSettings();
    EXPECT_EQ(opened, 2);
    // Installing again replaces the action and runs nothing while no request waits.
    int reopened = 0;
    router.installOpenSettingsHandler([&] { ++reopened; });
    EXPECT_EQ(reopened, 0);
    router.requestOpenSettings();
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(opened, 2);
}

} // namespace
} // namespace tovrin::test
