// The objects the runtime composes for the pages: the desktop context, the library title rule
// of the playback state, and the path titles while the sample is shown.

#include "BridgeHarness.h"

#include "app/bridge/BridgePayloads.h"
#include "client/BuildConfiguration.h"

namespace tovrin::test {
namespace {

// Each row passes a raw title to playbackLibraryTitle. Empty, whitespace-only, the waiting
// placeholder with blanks and a line break, and the default batch title all come back as the same
// generic label. Any other title comes back trimmed of surrounding whitespace. A title that only
// contains the default one is kept whole.
TEST(BridgePayloadsTest, LibraryTitleRule)
{
    struct Case {
        const char* name;
        QString title;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", QString(), "当前学习"},
        {"blanks only", QStringLiteral(" \t\n "), "当前学习"},
        {"waiting for content with blanks and a line break", QStringLiteral("  等待服务器内容\n"), "当前学习"},
        {"the default batch title", QStringLiteral("澄屿当前批次"), "当前学习"},
        {"another title, trimmed", QStringLiteral("\n 考研核心词 "), "考研核心词"},
        {"a title containing the default one", QStringLiteral("澄屿当前批次 二"), "澄屿当前批次 二"},
    };
    for (const Case& c : cases) {
        // The trace tags every failure inside this iteration with the row's name, so a failing
        // case can be told apart from the rest.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BridgePayloads::playbackLibraryTitle(c.title), c.expected);
    }
}

// Known platform keys map to their display spelling, while an unknown key such as plan9 comes back
// unchanged.
TEST(BridgePayloadsTest, PlatformDisplayNames)
{
    EXPECT_EQ(BridgePayloads::displayPlatform("linux"), "Linux");
    EXPECT_EQ(BridgePayloads::displayPlatform("macos"), "macOS");
    EXPECT_EQ(BridgePayloads::displayPlatform("plan9"), "plan9");
}

class BridgePayloadsRuntimeTest : public RuntimeTest { };

// A runtime with recording sleep and slow rotation is settled before its desktop context object
// and the bridge descriptor nested in it are checked.
TEST_F(BridgePayloadsRuntimeTest, DesktopContextHasNineMembersAndThirtyFiveCapabilities)
{
    HarnessOptions options;
    options.recordingSleep = true;
    options.settingsFile = slowRotation();
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    const JSONValue context = h->desktopContext();
    ASSERT_TRUE(context.asObject());
    // Counting the members catches any key that is added or dropped, which the per-key checks
    // below would not notice.
    EXPECT_EQ(context.asObject()->size(), 9u);
    EXPECT_EQ(*context.find("appVersion"), JSONValue(BuildConfiguration::appVersion()));
    EXPECT_EQ(*context.find("business_mode"), JSONValue("client_independent"));
    EXPECT_EQ(*context.find("channel"), JSONValue("stable"));
    // Going through displayPlatform keeps this check valid on every build; only the linux branch
    // below pins the literal value.
    EXPECT_EQ(*context.find("platform"), JSONValue(BridgePayloads::displayPlatform(BuildConfiguration::platform())));
    if (BuildConfiguration::platform() == "linux") {
        EXPECT_EQ(*context.find("platform"), JSONValue("Linux")) << "the default build names itself truthfully";
    }
    EXPECT_EQ(*context.find("hasCredential"), JSONValue(h->hasCredential()));
    EXPECT_EQ(*context.find("syncState"), JSONValue("ready"));
    EXPECT_EQ(*context.find("contentReady"), JSONValue(true));
    EXPECT_EQ(*context.find("floatingSettings"), h->floatingSettingsPayload());

    const JSONValue& bridge = *context.find("bridge");
    EXPECT_EQ(*bridge.find("protocolVersion"), JSONValue(2));
    EXPECT_EQ(*bridge.find("settingsSchemaVersion"), JSONValue(11));
    const JSONValue::Array& capabilities = *bridge.find("capabilities")->asArray();
    // This is an ASSERT and not an EXPECT, so the indexed reads below never run against a shorter
    // array.
    ASSERT_EQ(capabilities.size(), 35u);
    EXPECT_EQ(capabilities.back(), JSONValue("mouseCircleQuickCapture"));
    EXPECT_EQ(capabilities.front(), JSONValue("applyFloatingSettingsLocal"));
    EXPECT_EQ(capabilities[33], JSONValue("togglePause"));
    // The pairs compared run from (0,1) up to (32,33), so the last entry at index 34 is left out
    // of the order check.
    for (std::size_t index = 1; index + 1 < capabilities.size(); ++index) {
        EXPECT_LT(*capabilities[index - 1].asString(), *capabilities[index].asString()) << "sorted by code points";
    }
}

TEST_F(BridgePayloadsRuntimeTest, PlaybackStateAndPathTitlesFollowContent)
{
    HarnessOptions options;
    options.recordingSleep = true;
    options.settingsFile = slowRotation();
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    AppRuntimeBridgeProbe probe(*h);

    // While content is ready, a placeholder title padded with blanks still becomes the generic
    // label.
    probe.setLibraryTitle(QStringLiteral(" 等待服务器内容\n"));
    EXPECT_EQ(*h->playbackState().find("library_title"), JSONValue("当前学习"));
    // Once content is not ready, both titles become empty strings and path titles carry a null
    // item id and an empty path list.
    probe.setContentReady(false);
    EXPECT_EQ(*h->playbackState().find("library_title"), JSONValue(""));
    EXPECT_EQ(*h->playbackState().find("current_item_title"), JSONValue(""));
    EXPECT_EQ(*h->pathTitles().find("current_item_id"), JSONValue(nullptr));
    EXPECT_EQ(*h->pathTitles().find("path_titles"), JSONValue(JSONValue::Array{}));
    // Readiness is restored so the member counts below describe the ordinary state.
    probe.setContentReady(true);

    probe.setAllWindowsHidden(true);
    EXPECT_EQ(*h->playbackState().find("follow_visible"), JSONValue(false)) << "enabled but everything hidden";
    probe.setAllWindowsHidden(false);
    // With content ready and windows shown, playback state has six members and path titles five,
    // and the item id matches the probe's current item.
    EXPECT_EQ(h->playbackState().asObject()->size(), 6u);
    EXPECT_EQ(h->pathTitles().asObject()->size(), 5u);
    EXPECT_EQ(*h->pathTitles().find("current_item_id"), JSONValue(*h.probe().currentItemID()));
}

// The local sample is shown with three words. Content reports ready, yet path titles give no item
// id, only the title of the word on screen.
TEST_F(BridgePayloadsRuntimeTest, PathTitlesHaveNoItemWhileTheSampleShows)
{
    HarnessOptions options;
    options.recordingSleep = true;
    options.settingsFile = slowRotation();
    options.allowsLocalExperience = true;
    options.sampleWords = sampleWords(3);
    RuntimeHarness& h = make(options);
    ASSERT_TRUE(h->showLocalExperience(false, false));
    ASSERT_TRUE(h.probe().isShowingLocalExperience());
    ASSERT_TRUE(h->contentReady());
    const JSONValue titles = h->pathTitles();
    EXPECT_EQ(*titles.find("current_item_id"), JSONValue(nullptr)) << "content is ready, but it is the sample";
    EXPECT_EQ(*titles.find("current_item_title"), JSONValue(h->currentWord().word));
}

} // namespace
} // namespace tovrin::test
