#include "FeedTestSupport.h"

namespace tovrin::test {
namespace {

class WordFeedStartupTest : public FeedTest { };

TEST_F(WordFeedStartupTest, Smoke)
{
    const PlaybackSnapshot first = awaitTask(feed().initialize(false));
    EXPECT_EQ(first.lastError, "");
    ASSERT_TRUE(first.display);
    EXPECT_EQ(first.display->word, "word1");
    EXPECT_EQ(first.currentItemID, itemID(1));
    EXPECT_TRUE(first.hasCredential);
    EXPECT_EQ(requestsTo(StatefulZentroviaService::anonymousSessionPath), 1u);
    EXPECT_EQ(requestsTo(StatefulZentroviaService::registerDevicePath), 1u);
    EXPECT_EQ(requestsTo(StatefulZentroviaService::batchPath), 1u);
}

} // namespace
} // namespace tovrin::test
