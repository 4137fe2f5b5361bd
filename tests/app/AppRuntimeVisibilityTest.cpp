/*
 * Checks that hiding and showing the windows, the follow-card toggle, pause, the hot keys, the
 * bottom-left corner and a reveal from the web keep several things in step: the paused setting,
 * the all-hidden flag, the follow-card setting, the recording windows' temporary hiding and
 * whether a rotation task exists. The first test is table-driven. Each case starts a fresh runtime
 * through `makeStarted`, optionally pauses it as the user would, then runs its steps and checks
 * the whole state after every one. The later tests read the page's visibility snapshot and press
 * hot keys by id.
 */
#include "RuntimeHarness.h"

namespace tovrin::test {
namespace {

class AppRuntimeVisibilityTest : public RuntimeTest { };

TEST_F(AppRuntimeVisibilityTest, HidingPausesOnlyARunningRotationAndShowingResumesOnlyWhatHidingPaused)
{
    // The state expected right after `action` runs; `allHidden` is checked against both the
    // runtime and the recording windows.
    struct Step {
        const char* name;
        std::function<void(AppRuntime&)> action;
        bool paused;
        bool allHidden;
        bool followCard;
    };
    struct Case {
        const char* name;
        bool pausedByUser;
        std::vector<Step> steps;
    };
    const auto hideAll = [](AppRuntime& r) { r.hideAllWindows(); };
    const auto restoreAll = [](AppRuntime& r) { r.restoreAllWindows(); };
    const auto toggleAll = [](AppRuntime& r) { r.toggleAllWindowsVisibility(); };
    const auto toggleFollow = [](AppRuntime& r) { r.toggleFloatingWindow(); };
    const auto pause = [](AppRuntime& r) { r.togglePause(); };
    // Showing resumes only a pause that hiding caused. In "paused by the user", restore leaves
    // `paused` true, while in "running" it clears it. Turning the follow card off also pauses,
    // without hiding everything.
    const Case cases[] = {
        {"running: hide-all and back", false,
            {{"hide", hideAll, true, true, true}, {"restore", restoreAll, false, false, true}}},
        {"paused by the user: hide-all and back", true,
            {{"hide", hideAll, true, true, true}, {"restore", restoreAll, true, false, true}}},
        {"toggled twice", false, {{"hide", toggleAll, true, true, true}, {"show", toggleAll, false, false, true}}},
        {"restore with nothing hidden", false, {{"restore", restoreAll, false, false, true}}},
        {"running: follow card off and on", false,
            {{"off", toggleFollow, true, false, false}, {"on", toggleFollow, false, false, true}}},
        {"paused: follow card off and on", true,
            {{"off", toggleFollow, true, false, false}, {"on", toggleFollow, true, false, true}}},
        {"the user resumes while hidden, then shows", false,
            {{"hide", hideAll, true, true, true}, {"resume", pause, false, true, true},
                {"restore", restoreAll, false, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case with the recording sleep and a ten-minute rotation, so no
        // rotation fires between steps and no state leaks from the previous case.
        RuntimeHarness& h = makeStarted();
        if (c.pausedByUser) {
            h->togglePause();
        }
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.name);
            // Every step, even a restore with nothing hidden, must move the playback sync token
            // forward.
            const qint64 token = h->playbackSyncToken();
            step.action(*h);
            EXPECT_EQ(h->settings().paused, step.paused);
            EXPECT_EQ(h->allWindowsHidden(), step.allHidden);
            EXPECT_EQ(h->settings().floatingWindowEnabled, step.followCard);
            EXPECT_EQ(h.windows->temporarilyHidden, step.allHidden);
            EXPECT_GT(h->playbackSyncToken(), token);
            // A rotation task exists only while neither paused nor all hidden.
            EXPECT_EQ(h.probe().hasRotationTask(), !step.paused && !step.allHidden);
        }
        // Tears the runtime down while this case's trace is still active, so a failed quit is
        // reported against the case.
        harness.reset();
    }
}

TEST_F(AppRuntimeVisibilityTest, TheVisibilitySnapshotForThePage)
{
    RuntimeHarness& h = make();
    const auto state = [&] { return h->windowVisibilityState(); };
    // Both flags start visible. While everything is hidden, `follow_visible` is false as well.
    EXPECT_EQ(state(), JSONValue::parse(R"({"schema_version": 1, "follow_visible": true, "all_visible": true})"));
    h->hideAllWindows();
    EXPECT_EQ(state(), JSONValue::parse(R"({"schema_version": 1, "follow_visible": false, "all_visible": false})"))
        << "the follow card counts as hidden while everything is";
    h->restoreAllWindows();
    h->toggleFloatingWindow();
    EXPECT_EQ(state(), JSONValue::parse(R"({"schema_version": 1, "follow_visible": false, "all_visible": true})"));
}

TEST_F(AppRuntimeVisibilityTest, HotKeysAndTheCornerDoWhatTheirLabelsSay)
{
    HarnessOptions options;
    options.recordingSleep = true;
    options.settingsFile = settingsWith([](AppSettings& s) {
        s.intervalSeconds = 600;
        s.followToggleShortcut = "control+option+KeyF";
        s.hideAllShortcut = "control+shift+KeyA";
        s.hideFollowShortcut = "option+F5";
    });
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    // All three shortcuts arrive in a single registration.
    ASSERT_EQ(h.hotKeys->configured.size(), 1u);
    EXPECT_EQ(h.hotKeys->configured[0],
        (RecordingHotKeys::Registration{"control+option+KeyF", "control+shift+KeyA", "option+F5"}));

    // Control-Option-H and the hide-follow shortcut both toggle the follow card.
    for (const int id : {1, 5}) {
        SCOPED_TRACE(id);
        // Each id is pressed twice, so the check covers toggling back on and not just turning off.
        ASSERT_TRUE(h.hotKeys->press(id));
        EXPECT_FALSE(h->settings().floatingWindowEnabled);
        ASSERT_TRUE(h.hotKeys->press(id));
        EXPECT_TRUE(h->settings().floatingWindowEnabled);
    }
    // The follow toggle alternates its two status texts.
    ASSERT_TRUE(h.hotKeys->press(2));
    // The card follows the mouse at first, so the first press fixes it.
    EXPECT_EQ(h->statusText(), QStringLiteral("主词窗已固定"));
    ASSERT_TRUE(h.hotKeys->press(2));
    EXPECT_EQ(h->statusText(), QStringLiteral("主词窗已跟随鼠标"));
    // Pause, and hide-all.
    ASSERT_TRUE(h.hotKeys->press(3));
    EXPECT_TRUE(h->settings().paused);
    // The second press resumes, so the hidden state checked next comes from hide-all alone.
    ASSERT_TRUE(h.hotKeys->press(3));
    ASSERT_TRUE(h.hotKeys->press(4));
    EXPECT_TRUE(h->allWindowsHidden());
    // The corner does what the hide-all key does.
    h.corner()->enter();
    // While hidden, entering the corner shows everything again; a second entry hides it.
    EXPECT_FALSE(h->allWindowsHidden());
    h.corner()->enter();
    EXPECT_TRUE(h->allWindowsHidden());

    // Switching the corner off in the settings reaches the trigger.
    h->updateSettings([](AppSettings& s) { s.hideAllOnBottomLeftCorner = false; });
    EXPECT_FALSE(h.corner()->enabled);
}

TEST_F(AppRuntimeVisibilityTest, ARevealFromTheWebStartsShowsAndResumes)
{
    HarnessOptions options;
    options.recordingSleep = true;
    options.settingsFile = settingsWith([](AppSettings& s) {
        s.intervalSeconds = 600;
        s.floatingWindowEnabled = false;
    });
    RuntimeHarness& h = make(options);
    int opened = 0;
    h.router.installOpenSettingsHandler([&] { ++opened; });

    // With `true`, the settings handler runs once, the runtime starts and the follow card is
    // switched on despite the stored setting.
    h->activateFromWeb(true);
    EXPECT_TRUE(h->hasStarted());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(h->settings().floatingWindowEnabled);
    EXPECT_GE(h.windows->visibilityUpdates, 1);
    // The rotation must be running before the hide, so that hiding is what pauses it.
    ASSERT_TRUE(waitUntil([&] { return h->contentReady() && h.probe().hasRotationTask(); }));

    h->hideAllWindows();
    h->revealWindowsFromWeb(false);
    // With `false`, the reveal does not run the settings handler again.
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(h->allWindowsHidden());
    EXPECT_FALSE(h->settings().paused) << "hiding paused it, so showing resumes it";
}

} // namespace
} // namespace tovrin::test
