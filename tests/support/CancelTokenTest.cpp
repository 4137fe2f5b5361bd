#include "support/CancelToken.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tovrin {
namespace {

TEST(CancelTokenTest, CopiesShareOneStateAndActionsRunOnce)
{
    CancelToken token;
    const CancelToken copy = token;
    int runs = 0;
    auto registration = token.onCancel([&] { ++runs; });
    EXPECT_FALSE(copy.isCancelled());
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(runs, 1);

    // Registering on a cancelled token runs the action at once.
    int late = 0;
    auto lateRegistration = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(CancelTokenTest, DroppedRegistrationsDoNotRun)
{
    CancelToken token;
    std::vector<int> runs;
    auto kept = token.onCancel([&] { runs.push_back(1); });
    {
        auto dropped = token.onCancel([&] { runs.push_back(2); });
    }
    auto moved = token.onCancel([&] { runs.push_back(3); });
    CancelToken::Registration target = std::move(moved);
    token.cancel();
    EXPECT_EQ(runs, (std::vector<int>{1, 3}));
}

TEST(CancelTokenTest, AnActionMayDropAnotherRegistration)
{
    CancelToken token;
    std::optional<CancelToken::Registration> second;
    int secondRuns = 0;
    auto first = token.onCancel([&] { second.reset(); });
    second.emplace(token.onCancel([&] { ++secondRuns; }));
    token.cancel();
    // All actions are taken out before any runs: dropping one inside another is harmless.
    EXPECT_EQ(secondRuns, 1);
}

TEST(CancelTokenTest, RegistrationOutlivingTheTokenIsHarmless)
{
    std::optional<CancelToken> token(std::in_place);
    std::optional<CancelToken::Registration> registration(token->onCancel([] {}));
    token.reset();
    // Dropping the registration after its token must touch no freed state; the sanitizer
    // build of the tests fails here if it does.
    registration.reset();
}

} // namespace
} // namespace tovrin
