/*
 * Tests what building an AppRuntime does, and what it leaves untouched until start. Settings come
 * from a settings file into memory: malformed files give the defaults, and a stored pause is
 * dropped. Nothing reaches the service, the session folder, the keychain, the windows, the hot
 * keys, the speech object or the corner trigger. Further tests cover the bundled sample library,
 * saving the control window's placement alone, open-window requests made before a handler exists,
 * and refusing missing dependencies.
 */
#include "RuntimeHarness.h"

#include <QDir>

namespace tovrin::test {
namespace {

class AppRuntimeConstructionTest : public RuntimeTest { };

TEST_F(AppRuntimeConstructionTest, SettingsFilesGiveTheSettingsInMemoryAndTouchNothingElse)
{
    // Settings that differ from the defaults in three fields; the expected copy differs only in
    // paused, because the runtime always starts running.
    AppSettings paused;
    paused.paused = true;
    paused.intervalSeconds = 9;
    paused.followCursor = false;
    AppSettings pausedExpected = paused;
    pausedExpected.paused = false;

    struct Case {
        const char* name;
        std::optional<std::string> file;
        AppSettings expected;
    };
    // Invalid JSON, a non-object, and a field of the wrong type each give the complete defaults,
    // not a partial merge.
    const Case cases[] = {
        {"no file", std::nullopt, AppSettings()},
        {"paused in the file still starts running", paused.encode().dumpPretty(), pausedExpected},
        {"not JSON", std::string("{\"paused\": tru"), AppSettings()},
        {"not an object", std::string("[1, 2]"), AppSettings()},
        {"a login flag of the wrong kind", std::string(R"({"requiresExplicitLogin": "yes"})"), AppSettings()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request log is cleared so that requestCount measures only this case.
        service.http().clearLog();
        HarnessOptions options;
        options.settingsFile = c.file;
        RuntimeHarness& h = make(options);

        EXPECT_EQ(h->settings(), c.expected);
        EXPECT_EQ(h->statusText(), QStringLiteral("正在准备 Zentrovia"));
        EXPECT_EQ(h->currentWord(), WordDisplay::connecting());
        EXPECT_EQ(h->libraryTitle(), QStringLiteral("等待服务器内容"));
        EXPECT_EQ(h->syncState(), ClientSyncState::connecting);
        EXPECT_FALSE(h->hasStarted());
        EXPECT_FALSE(h->contentReady());

        // Nothing reached the service, the session folder or the keychain; nothing is shown.
        EXPECT_EQ(service.http().requestCount(), 0u);
        EXPECT_FALSE(QDir(h.dataFolder() + QStringLiteral("/session")).exists());
        EXPECT_TRUE(h.keychainUntouched());
        EXPECT_TRUE(h.windows->shown.empty());
        EXPECT_TRUE(h.hotKeys->configured.empty());
        EXPECT_EQ(h.speech(), nullptr) << "pronunciation is made on first use";
        EXPECT_EQ(h.corner(), nullptr) << "the corner trigger is made on first use";
        // The file is left as it was until the next save.
        EXPECT_EQ(QFile::exists(h.settingsPath()), c.file.has_value());
        // This case's harness is dropped before the next make() builds a new one.
        harness.reset();
    }
}

TEST_F(AppRuntimeConstructionTest, TheSampleLibraryComesFromTheBundleWhenItIsThere)
{
    HarnessOptions withSample;
    withSample.sampleWords = sampleWords(3);
    RuntimeHarness& sample = make(withSample);
    ASSERT_TRUE(sample->localExperience());
    EXPECT_EQ(sample->localExperience()->entries().size(), 3u);
    EXPECT_EQ(sample->localExperience()->coverDataURL(), std::nullopt) << "no cover in this bundle";

    RuntimeHarness& bare = make();
    EXPECT_FALSE(bare->localExperience());

    HarnessOptions broken;
    // A sample bundle whose only item has nothing but an id is refused, leaving no local
    // experience.
    broken.sampleWords = "{\"schema_version\": 1, \"items\": [{\"item_id\": \"x\"}]}";
    EXPECT_FALSE(make(broken)->localExperience());
}

TEST_F(AppRuntimeConstructionTest, MovingTheControlWindowSavesOnlyItsPlacement)
{
    RuntimeHarness& h = make();
    // Started first, so that the baseline tokens and apply count are taken after start-up.
    h->start();
    const AppSettings before = h->settings();
    const qint64 settingsToken = h->settingsSyncToken();
    const qint64 playbackToken = h->playbackSyncToken();
    const std::size_t applies = h.windows->applied.size();

    struct Case {
        const char* name;
        WordWindows::Placement placement;
    };
    // Placement fields are positional: x, y, width, height, isExpanded, screenID, relativeX,
    // relativeY.
    const Case cases[] = {
        {"compact", {10, 20, 300, 80, false, "screen-1", 0.25, 0.75}},
        {"expanded", {-5, 7.5, 420, 260, true, "screen-2", 0.5, 0.1}},
    };
    // `expected` builds up across the cases, so after the expanded case it still holds the compact
    // size from the first case.
    AppSettings expected = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.windows->onFloatingWindowFrameChanged(c.placement);
        expected.meaningWindowX = c.placement.x;
        expected.meaningWindowY = c.placement.y;
        expected.meaningWindowScreenID = c.placement.screenID;
        expected.meaningWindowRelativeX = c.placement.relativeX;
        expected.meaningWindowRelativeY = c.placement.relativeY;
        // Width and height go to the expanded or the compact size depending on isExpanded;
        // position and screen fields are always written.
        if (c.placement.isExpanded) {
            expected.floatingWindowExpandedWidth = c.placement.width;
            expected.floatingWindowExpandedHeight = c.placement.height;
        } else {
            expected.floatingWindowCompactWidth = c.placement.width;
            expected.floatingWindowCompactHeight = c.placement.height;
        }
        EXPECT_EQ(h->settings(), expected);
        ASSERT_TRUE(waitUntil([&] { return h.storedSettings() == expected; })) << "the placement was not saved";
    }
    EXPECT_EQ(h->settingsSyncToken(), settingsToken) << "the page is not told";
    EXPECT_EQ(h->playbackSyncToken(), playbackToken);
    EXPECT_EQ(h.windows->applied.size(), applies) << "the windows are not given the settings again";
}

TEST_F(AppRuntimeConstructionTest, TheOpenButtonBeforeTheMainWindowExistsLeavesOneRequest)
{
    RuntimeHarness& h = make();
    // Two presses before the main window exists leave a single pending request.
    h.windows->onOpenMainWindow();
    h.windows->onOpenMainWindow();
    EXPECT_TRUE(h.router.hasPendingOpenSettingsRequest);

    int opened = 0;
    // Installing the handler serves the pending request once and clears it; later presses then
    // reach the handler directly.
    h.router.installOpenSettingsHandler([&] { ++opened; });
    EXPECT_EQ(opened, 1) << "early requests collapse into one, served at installation";
    EXPECT_FALSE(h.router.hasPendingOpenSettingsRequest);
    h.windows->onOpenMainWindow();
    EXPECT_EQ(opened, 2);
}

TEST_F(AppRuntimeConstructionTest, MissingNeighboursAreRefused)
{
    ProtocolRouter router;
    // A default-constructed environment and services are rejected with std::invalid_argument.
    EXPECT_THROW(AppRuntime(AppEnvironment(), RuntimeServices(), router), std::invalid_argument);
}

} // namespace
} // namespace tovrin::test
