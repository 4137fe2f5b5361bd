#include "app/ProtocolRouter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrin::test {
namespace {

TEST(ProtocolRouterTest, LinksWaitForTheHandlerThenGoStraightToIt)
{
    ProtocolRouter router;
    router.deliver(QUrl(QStringLiteral("zentrovia://kvt/start")));
    router.deliver(QUrl(QStringLiteral("mailto:someone@example.com")));
    router.deliver(QUrl(QStringLiteral("Zentrovia://open")));
    ASSERT_EQ(router.pendingURLs.size(), 2u);

    std::vector<QString> handled;
    router.installHandler([&](const QUrl& url) {
        handled.push_back(url.toString());
        // A link that arrives while the queue is handed over is handled at once, after the
        // one being handled.
        if (handled.size() == 1) {
            router.deliver(QUrl(QStringLiteral("zentrovia://sync")));
        }
    });
    EXPECT_EQ(handled,
        (std::vector<QString>{QStringLiteral("zentrovia://kvt/start"), QStringLiteral("zentrovia://sync"),
            QStringLiteral("zentrovia://open")}));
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
