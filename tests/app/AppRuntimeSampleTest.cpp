/*
 * Exercises the runtime's local sample library, which the harness builds from a given number of
 * sample words. Showing the sample sets the display, sync state, titles, speech and home data as
 * for a signed-out library, and advancing moves an index that wraps in both directions. Random
 * advance avoids repeating the current word, a one-entry sample neither re-speaks nor stops
 * speech, and with no sample, showing and advancing change nothing. The last test checks that a
 * feed offering the sample shows it at start-up and that manual steps move through it with no
 * network request.
 */
#include "RuntimeHarness.h"

#include <set>

namespace tovrin::test {
namespace {

class AppRuntimeSampleTest : public RuntimeTest {
protected:
    RuntimeHarness& makeWithSample(int entries)
    {
        HarnessOptions options;
        options.sampleWords = sampleWords(entries);
        return make(options);
    }
};

TEST_F(AppRuntimeSampleTest, TheSampleWordIsShownWithItsOwnState)
{
    RuntimeHarness& h = makeWithSample(3);
    // Entries are read before showing, so the expected values come from the same bundle.
    const auto& entries = h->localExperience()->entries();
    ASSERT_TRUE(h->showLocalExperience(false, true));
    EXPECT_TRUE(h.probe().isShowingLocalExperience());
    EXPECT_EQ(h->currentWord(), entries[0].display);
    // The runtime's item ID is the entry's own ID with an experience prefix, while recent playback
    // keeps the bare ID.
    EXPECT_EQ(h.probe().currentItemID(), "experience:" + entries[0].sourceItemID);
    EXPECT_TRUE(h->contentReady());
    EXPECT_FALSE(h->hasCredential());
    EXPECT_EQ(h->syncState(), ClientSyncState::ready);
    EXPECT_EQ(h->libraryTitle(), QStringLiteral("体验词库"));
    EXPECT_EQ(h->currentPathTitles(), QStringList{QStringLiteral("体验词库")});
    EXPECT_EQ(h->statusText(), QStringLiteral("正在体验，登录后可选择更多词库"));
    ASSERT_EQ(h.probe().localExperienceRecentPlayback().items.size(), 1u);
    EXPECT_EQ(h.probe().localExperienceRecentPlayback().items[0].itemID, entries[0].sourceItemID);
    EXPECT_TRUE(h.windows->shown.back().canLookup);
    ASSERT_NE(h.speech(), nullptr) << "the sample's local recording is spoken";
    EXPECT_EQ(h.speech()->spoken, std::vector<std::string>{entries[0].display.word});

    const JSONValue home = h->localExperienceHomeData();
    // The field is present but empty when the bundle has no cover.
    EXPECT_EQ(home.find("shelf")->find("current_library")->find("local_cover_data_url")->stringValue(), "")
        << "no cover in this bundle";
    EXPECT_EQ(home.find("learning")->find("current_item")->find("title")->stringValue(), entries[0].display.word);
    EXPECT_EQ(home.find("client")->find("sync_state")->stringValue(), "ready");
    EXPECT_EQ(home.find("client")->find("local_demo")->asBool(), true);
    EXPECT_EQ(home.find("account")->find("signed_in")->asBool(), false);
}

TEST_F(AppRuntimeSampleTest, TheHomeDataCarriesTheCoverWhenTheBundleHasOne)
{
    HarnessOptions options;
    options.sampleWords = sampleWords(2);
    options.sampleCover = true;
    RuntimeHarness& h = make(options);
    ASSERT_TRUE(h->showLocalExperience(false, false));
    const auto cover = h->localExperienceHomeData()
                           .find("shelf")
                           ->find("current_library")
                           ->find("local_cover_data_url")
                           ->stringValue();
    ASSERT_TRUE(cover);
    // rfind starting at position 0 can only match at the start, so this checks the data URL
    // prefix.
    EXPECT_EQ(cover->rfind("data:image/png;base64,", 0), 0u);
}

TEST_F(AppRuntimeSampleTest, MovingThroughTheSample)
{
    struct Case {
        const char* name;
        int entries;
        std::int64_t start;
        std::int64_t delta;
        std::int64_t expected;
    };
    // The index moves to (start + delta) mod entries, kept non-negative. For example, 1 - 7 = -6,
    // and -6 mod 3 is 0; 0 - 1 wraps to 2.
    const Case cases[] = {
        {"next", 3, 0, 1, 1},
        {"next wraps", 3, 2, 1, 0},
        {"previous from the first shows the last", 3, 0, -1, 2},
        {"one entry, next", 1, 0, 1, 0},
        {"one entry, previous", 1, 0, -1, 0},
        {"a long jump", 3, 1, -7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = makeWithSample(c.entries);
        h.probe().setLocalExperienceIndex(c.start);
        h->advanceLocalExperience(c.delta, false);
        EXPECT_EQ(h.probe().localExperienceIndex(), c.expected);
        EXPECT_EQ(h->currentWord(), h->localExperience()->entries()[static_cast<std::size_t>(c.expected)].display);
        // Every manual step flashes the window, even when the index does not change.
        EXPECT_TRUE(h.windows->shown.back().flash);
        harness.reset();
    }
}

TEST_F(AppRuntimeSampleTest, AOneEntryLibraryShowsTheSameWordWithoutSpeakingItAgain)
{
    RuntimeHarness& h = makeWithSample(1);
    // This first advance shows and speaks the single word once.
    h->advanceLocalExperience(1, false);
    ASSERT_NE(h.speech(), nullptr);
    ASSERT_EQ(h.speech()->spoken.size(), 1u);
    const int stops = h.speech()->stops;
    // Random and backward steps land on the same entry, so the item ID is unchanged and speech is
    // neither repeated nor stopped.
    h->advanceLocalExperience(1, true);
    h->advanceLocalExperience(-1, false);
    EXPECT_EQ(h.probe().localExperienceIndex(), 0);
    EXPECT_EQ(h.speech()->spoken.size(), 1u) << "the item id did not change";
    EXPECT_EQ(h.speech()->stops, stops);
}

TEST_F(AppRuntimeSampleTest, RandomAdvanceNeverShowsTheSameWordTwiceInARow)
{
    RuntimeHarness& h = makeWithSample(4);
    std::set<std::int64_t> seen;
    std::int64_t previous = h.probe().localExperienceIndex();
    // 200 random steps over 4 entries make missing an entry very unlikely.
    for (int step = 0; step < 200; ++step) {
        h->advanceLocalExperience(1, true);
        const std::int64_t index = h.probe().localExperienceIndex();
        ASSERT_NE(index, previous) << "step " << step;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 4);
        seen.insert(index);
        previous = index;
    }
    EXPECT_EQ(seen.size(), 4u) << "every word comes up";
}

TEST_F(AppRuntimeSampleTest, WithoutTheSampleNothingIsShownOrMoved)
{
    RuntimeHarness& h = make();
    const qint64 token = h->playbackSyncToken();
    // Without a sample, showing returns false and advancing leaves the sync token, the display and
    // the windows untouched.
    EXPECT_FALSE(h->showLocalExperience(true, true));
    h->advanceLocalExperience(1, true);
    EXPECT_EQ(h->playbackSyncToken(), token);
    EXPECT_EQ(h->currentWord(), WordDisplay::connecting());
    EXPECT_FALSE(h.probe().isShowingLocalExperience());
    EXPECT_TRUE(h.windows->shown.empty());
}

TEST_F(AppRuntimeSampleTest, TheFeedsOfferOfTheSampleShowsItAtStartUpWithoutTheNetwork)
{
    HarnessOptions options;
    options.allowsLocalExperience = true;
    options.sampleWords = sampleWords(3);
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    EXPECT_TRUE(h.probe().isShowingLocalExperience());
    EXPECT_EQ(h->libraryTitle(), QStringLiteral("体验词库"));
    EXPECT_TRUE(h.probe().hasRotationTask());
    EXPECT_FALSE(h.probe().hasRecoveryTask());

    // Manual steps move through the sample and restart rotation.
    runTask(h->performManualNext());
    EXPECT_EQ(h.probe().localExperienceIndex(), 1);
    runTask(h->performManualPrevious());
    runTask(h->performManualPrevious());
    EXPECT_EQ(h.probe().localExperienceIndex(), 2);
    EXPECT_TRUE(h.probe().hasRotationTask());
    // Neither an anonymous session nor a batch was requested.
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::anonymousSessionPath), 0u);
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), 0u);
}

} // namespace
} // namespace tovrin::test
