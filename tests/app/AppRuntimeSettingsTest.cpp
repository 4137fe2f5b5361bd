/*
 * Checks how AppRuntime takes settings changes from three routes: direct edits through
 * updateSettings, client payloads through applyClientSettings, and the floating-window object
 * through applyFloatingSettings, plus the object floatingSettingsPayload hands out. Each test
 * builds a harness, drives the runtime, then reads the fake window, corner, quick-capture, hot-key
 * and speech services, the two sync tokens, and the settings file on disk. Writes pass a gate on
 * h.files, so closing it holds saves back and lets a test line up overlapping requests. Putting a
 * plain file where the data folder belongs makes every save fail.
 */
#include "RuntimeHarness.h"

#include "model/KVTClientSettingsSnapshot.h"

#include <QDir>

namespace tovrin::test {
namespace {

// The settings page's payload (schema 11) for these settings, with members replaced.
JSONValue clientPayload(const AppSettings& settings, const JSONValue::Object& changes = {})
{
    // The snapshot supplies every member at schema 11, so a payload built here is complete unless
    // a test overwrites a member with a bad value.
    JSONValue payload = KVTClientSettingsSnapshot(settings).payload(11);
    // Each change goes through operator[], so an existing member is replaced and a key the
    // snapshot lacks is added.
    for (const auto& [key, value] : changes) {
        (*payload.asObject())[key] = value;
    }
    return payload;
}

class AppRuntimeSettingsTest : public RuntimeTest { };

// Records the window apply count and both tokens first, so the checks below can show that one
// updateSettings call gives exactly one apply and moves each token by one.
TEST_F(AppRuntimeSettingsTest, UpdatesReachEveryDependentServiceAndAreSaved)
{
    RuntimeHarness& h = makeStarted();
    // Speaking first creates the speech fake, so its stop count can be measured later in this
    // test.
    h->speakCurrentItem();
    ASSERT_NE(h.speech(), nullptr);
    const std::size_t applies = h.windows->applied.size();
    const qint64 settingsToken = h->settingsSyncToken();
    const qint64 playbackToken = h->playbackSyncToken();
    // Cleared so the check below sees only what this one update pushes to the quick-capture
    // service.
    h.quickCapture->sensitivities.clear();

    h->updateSettings([](AppSettings& s) {
        s.hideAllOnBottomLeftCorner = false;
        s.shakeSensitivity = KVTShakeSensitivity::high;
    });
    EXPECT_EQ(h.corner()->applied.back(), false);
    // The update sets high, yet the service receives off, so the test pins that the stored shake
    // value does not reach it.
    EXPECT_EQ(h.quickCapture->sensitivities, std::vector<KVTShakeSensitivity>{KVTShakeSensitivity::off})
        << "the stored sensitivity is never applied";
    EXPECT_EQ(h.windows->applied.size(), applies + 1);
    EXPECT_EQ(h.windows->applied.back(), h->settings());
    EXPECT_EQ(h->settingsSyncToken(), settingsToken + 1);
    EXPECT_EQ(h->playbackSyncToken(), playbackToken + 1);
    const AppSettings expected = h->settings();
    // The save is asynchronous, so the file is polled until it equals the settings held in memory.
    ASSERT_TRUE(waitUntil([&] { return h.storedSettings() == expected; }));

    // Pausing and switching automatic pronunciation off stop speech.
    const int stops = h.speech()->stops;
    h->updateSettings([](AppSettings& s) { s.paused = true; });
    EXPECT_EQ(h.speech()->stops, stops + 1);
    h->updateSettings([](AppSettings& s) { s.autoPlayPronunciation = false; });
    EXPECT_EQ(h.speech()->stops, stops + 2);
    // Toggling followCursor is the control case: a setting unrelated to speech leaves the stop
    // count at two.
    h->updateSettings([](AppSettings& s) { s.followCursor = !s.followCursor; });
    EXPECT_EQ(h.speech()->stops, stops + 2);
}

// Two failing saves are queued behind the closed gate; the test expects the status line to change
// once, for the newer save, while memory keeps both edits.
TEST_F(AppRuntimeSettingsTest, OnlyTheNewestFailedSaveIsReported)
{
    RuntimeHarness& h = make();
    // A file where the settings folder should be: every write fails.
    ASSERT_TRUE(QDir(h.dataFolder()).removeRecursively());
    {
        // The file is closed when the block ends, before the runtime tries any write under that
        // path.
        QFile blocker(h.dataFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    std::vector<QString> statuses;
    // Every status change is recorded, so the count below shows how many failures were reported.
    QObject::connect(h.runtime.get(), &AppRuntime::statusTextChanged, [&] { statuses.push_back(h->statusText()); });

    // With the gate closed both saves are queued before either runs; opening it lets them fail one
    // after the other.
    h.files->closeGate();
    h->updateSettings([](AppSettings& s) { s.followCursor = false; });
    h->updateSettings([](AppSettings& s) { s.randomOrder = true; });
    h.files->openGate();
    ASSERT_TRUE(waitUntil([&] { return !statuses.empty(); }));
    // Waiting past the first report gives a late second report time to arrive before the count is
    // checked.
    settle();
    ASSERT_EQ(statuses.size(), 1u) << "the older failure is not reported";
    EXPECT_TRUE(statuses[0].startsWith(QStringLiteral("设置保存失败：")));
    EXPECT_GT(statuses[0].size(), QStringLiteral("设置保存失败：").size()) << "the error's description follows";
    EXPECT_FALSE(h->settings().followCursor) << "the settings in memory keep the change";
    EXPECT_TRUE(h->settings().randomOrder);
}

// An accepted client payload is written to disk first and only then applied. The test then checks
// that refused payloads leave the settings exactly as they were.
TEST_F(AppRuntimeSettingsTest, ClientSettingsAreWrittenFirstAndThenApplied)
{
    RuntimeHarness& h = makeStarted();
    const AppSettings old = h->settings();
    const std::size_t hotKeyRegistrations = h.hotKeys->configured.size();
    // Three members change: interval 45, shake high, and the follow-toggle shortcut; everything
    // else matches the old settings.
    const JSONValue payload = clientPayload(old,
        {{"interval_seconds", 45}, {"shake_sensitivity", "high"}, {"follow_toggle_shortcut", "control+option+KeyF"}});

    const ClientSettingsOutcome outcome = awaitTask(h->applyClientSettings(payload));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "客户端设置已本地生效。");
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.data->find("schema_version")->intValue(), 11) << "answered in the request's schema";
    EXPECT_EQ(h->settings().intervalSeconds, 45);
    EXPECT_EQ(h->settings().followToggleShortcut, "control+option+KeyF");
    // No waitUntil is needed here: because the write comes before the apply, the file already
    // matches once the task returns.
    EXPECT_EQ(h.storedSettings(), h->settings()) << "the file was written before the apply";
    ASSERT_EQ(h.hotKeys->configured.size(), hotKeyRegistrations + 1);
    EXPECT_EQ(h.hotKeys->configured.back().followShortcut, "control+option+KeyF");
    // As with updateSettings, a shake value of high in the payload still sends off to the
    // quick-capture service.
    EXPECT_EQ(h.quickCapture->sensitivities.back(), KVTShakeSensitivity::off);
    EXPECT_EQ(h.windows->applied.back(), h->settings());
    // The rotation restarts asynchronously, so the newest sleep request is polled until it is 45
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return h.sleep.requested().back() == std::chrono::seconds(45); }))
        << "a new interval restarts rotation";

    // Refusals leave everything as it was.
    struct Case {
        const char* name;
        std::optional<JSONValue> payload;
        std::string message;
    };
    // All three refusals give the same format message: no payload at all, an object holding only
    // one member, and a full payload whose interval is 0.
    const Case refusals[] = {
        {"no payload", std::nullopt, "客户端设置格式无效。"},
        {"not a payload", JSONValue(JSONValue::Object{{"interval_seconds", 4}}), "客户端设置格式无效。"},
        {"out of range", clientPayload(old, {{"interval_seconds", 0}}), "客户端设置格式无效。"},
    };
    // The baseline is taken after the accepted apply, so each refusal is compared with the
    // settings that are now live.
    const AppSettings applied = h->settings();
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        const ClientSettingsOutcome refused = awaitTask(h->applyClientSettings(c.payload));
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, c.message);
        EXPECT_EQ(h->settings(), applied);
    }
}

// Two client payloads, for 20 and then 30 seconds, are held at the closed gate. Once it opens, the
// earlier request is refused as superseded and only the later one is applied and saved.
TEST_F(AppRuntimeSettingsTest, OverlappingClientSettingsLetOnlyTheLaterApply)
{
    RuntimeHarness& h = makeStarted();
    const AppSettings old = h->settings();
    h.files->closeGate();
    std::optional<ClientSettingsOutcome> first;
    std::optional<ClientSettingsOutcome> second;
    // Wraps a task in a coroutine that stores its result in an optional, so the test can start
    // both requests and poll for both results.
    auto collect
        = [](QCoro::Task<ClientSettingsOutcome> task, std::optional<ClientSettingsOutcome>& out) -> QCoro::Task<void> {
        out = co_await std::move(task);
    };
    auto firstTask = collect(h->applyClientSettings(clientPayload(old, {{"interval_seconds", 20}})), first);
    auto secondTask = collect(h->applyClientSettings(clientPayload(old, {{"interval_seconds", 30}})), second);
    // Both requests are parked at the closed gate, and nothing is applied before the write
    // completes.
    EXPECT_EQ(h->settings(), old) << "nothing changes before the file is written";
    h.files->openGate();
    ASSERT_TRUE(waitUntil([&] { return first && second; }));

    EXPECT_FALSE(first->ok);
    EXPECT_EQ(first->message, "设置已被较新的操作更新，请刷新后重试。");
    EXPECT_TRUE(second->ok);
    EXPECT_EQ(h->settings().intervalSeconds, 30);
    EXPECT_EQ(h.storedSettings(), h->settings());
}

// A client payload whose write fails is refused with a retry message and leaves memory unchanged,
// unlike updateSettings in the earlier test, where memory kept the edit. Only the status line
// reports the failure.
TEST_F(AppRuntimeSettingsTest, AFailedWriteChangesNothingButTheStatusLine)
{
    RuntimeHarness& h = make();
    const AppSettings old = h->settings();
    ASSERT_TRUE(QDir(h.dataFolder()).removeRecursively());
    {
        // Same blocker as above: a file in place of the data folder, closed before the runtime
        // writes.
        QFile blocker(h.dataFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const ClientSettingsOutcome outcome
        = awaitTask(h->applyClientSettings(clientPayload(old, {{"interval_seconds", 20}})));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "客户端设置无法保存，请稍后重试。");
    EXPECT_EQ(h->settings(), old);
    EXPECT_TRUE(h->statusText().startsWith(QStringLiteral("设置保存失败：")));
}

// When the new shortcut cannot be registered, the runtime is expected to register the old keys
// again and to rewrite the old settings file over the new one it had already saved.
TEST_F(AppRuntimeSettingsTest, ShortcutsThatCannotBeRegisteredBringTheOldKeysAndFileBack)
{
    RuntimeHarness& h = makeStarted();
    // A known hide-all shortcut is set and registered first, so its return can be recognised after
    // the refusal.
    h->updateSettings([](AppSettings& s) { s.hideAllShortcut = "control+shift+KeyA"; });
    ASSERT_TRUE(h->configureHotKeys(h->settings()));
    const AppSettings old = h->settings();
    ASSERT_TRUE(waitUntil([&] { return h.storedSettings() == old; }));

    // The fake hot-key service rejects this one combination.
    h.hotKeys->refused = {"control+option+KeyK"};
    const ClientSettingsOutcome outcome = awaitTask(h->applyClientSettings(
        clientPayload(old, {{"hide_all_shortcut", "control+option+KeyK"}, {"interval_seconds", 50}})));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "快捷键已被系统占用或无法注册，请换一个组合。");
    EXPECT_EQ(h->settings(), old);
    ASSERT_GE(h.hotKeys->configured.size(), 2u);
    EXPECT_EQ(h.hotKeys->configured.back().hideAllShortcut, "control+shift+KeyA") << "the old keys again";
    EXPECT_TRUE(h.hotKeys->press(4)) << "and they work";
    EXPECT_TRUE(h->allWindowsHidden());
    h->restoreAllWindows();
    // The refused apply had already written the new file, so the test polls until the old settings
    // are on disk again.
    ASSERT_TRUE(waitUntil([&] { return h.storedSettings() == h->settings(); })) << "the old file is back";
    EXPECT_EQ(h.storedSettings()->intervalSeconds, old.intervalSeconds);
}

// Once a quit has been requested, a client payload is refused with the quitting message.
TEST_F(AppRuntimeSettingsTest, ClientSettingsWhileQuittingAreRefused)
{
    RuntimeHarness& h = make();
    h->requestQuit();
    const ClientSettingsOutcome outcome = awaitTask(h->applyClientSettings(clientPayload(h->settings())));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "客户端正在退出。");
}

TEST_F(AppRuntimeSettingsTest, TheFloatingSettingsObjectIsReadLenientlyAndCheckedWhole)
{
    // stored seeds the settings file the runtime loads; accepted is the expected return value;
    // expected edits the loaded settings only when the object is accepted.
    struct Case {
        const char* name;
        std::optional<JSONValue> payload;
        std::function<void(AppSettings&)> stored;
        bool accepted;
        std::function<void(AppSettings&)> expected;
    };
    const auto none = [](AppSettings&) {};
    const auto object = [](const char* text) { return std::optional<JSONValue>(JSONValue::parse(text)); };
    // Traced cases: the text "90" becomes 90, while 90.5 leaves the interval as it was; 1 and 2.5
    // turn the flag on, "false" and 0 turn it off, and "yes" leaves it. A colour needs # plus six
    // hex digits. An out-of-range value, whether sent or already stored, refuses the whole object
    // unless the object itself mends that value, as flash count 3 does for a stored 9.
    const Case cases[] = {
        {"absent", std::nullopt, none, false, none},
        {"not an object", object("[1]"), none, false, none},
        {"empty", object("{}"), none, true, none},
        {"a decimal text is an integer", object(R"({"interval_seconds": "90"})"), none, true,
            [](AppSettings& s) { s.intervalSeconds = 90; }},
        {"a fraction leaves the field", object(R"({"interval_seconds": 90.5})"), none, true, none},
        {"zero refuses the object", object(R"({"interval_seconds": 0, "follow_cursor": false})"), none, false, none},
        {"bool from 1", object(R"({"floating_window_enabled": 1})"),
            [](AppSettings& s) { s.floatingWindowEnabled = false; }, true,
            [](AppSettings& s) { s.floatingWindowEnabled = true; }},
        {"bool from 2.5", object(R"({"floating_window_enabled": 2.5})"),
            [](AppSettings& s) { s.floatingWindowEnabled = false; }, true,
            [](AppSettings& s) { s.floatingWindowEnabled = true; }},
        {"bool from \"false\"", object(R"({"floating_window_enabled": "false"})"), none, true,
            [](AppSettings& s) { s.floatingWindowEnabled = false; }},
        {"bool from 0", object(R"({"floating_window_enabled": 0})"), none, true,
            [](AppSettings& s) { s.floatingWindowEnabled = false; }},
        {"another text leaves the flag", object(R"({"floating_window_enabled": "yes"})"), none, true, none},
        {"mixed-case colour", object(R"({"word_color": "#aBcDeF"})"), none, true,
            [](AppSettings& s) { s.wordColor = "#aBcDeF"; }},
        {"colour without #", object(R"({"word_color": "aBcDeF1"})"), none, false, none},
        {"colour of eight", object(R"({"word_color": "#aBcDeF1"})"), none, false, none},
        {"colour not hex", object(R"({"word_color": "#aBcDeG"})"), none, false, none},
        {"empty font", object(R"({"font_family": ""})"), none, true, none},
        {"unknown display mode", object(R"({"display_mode": "triple"})"), none, true, none},
        {"display mode", object(R"({"display_mode": "split"})"), none, true,
            [](AppSettings& s) { s.displayMode = FloatingDisplayMode::split; }},
        {"a stored flash count out of range", object(R"({"follow_cursor": false})"),
            [](AppSettings& s) { s.flashCount = 9; }, false, none},
        {"a flash count that mends it", object(R"({"flash_count": 3})"), [](AppSettings& s) { s.flashCount = 9; }, true,
            [](AppSettings& s) { s.flashCount = 3; }},
        {"a stored interval out of range", object("{}"), [](AppSettings& s) { s.intervalSeconds = 0; }, false, none},
        {"members outside the 18 are ignored", object(R"({"paused": true, "font_size": 30})"), none, true,
            [](AppSettings& s) { s.fontSize = 30; }},
    };
    // Each case gets a fresh harness loaded from a settings file encoded from its seeded
    // AppSettings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings stored;
        c.stored(stored);
        HarnessOptions options;
        options.settingsFile = stored.encode().dump();
        RuntimeHarness& h = make(options);
        const AppSettings before = h->settings();
        const qint64 settingsToken = h->settingsSyncToken();
        const qint64 playbackToken = h->playbackSyncToken();
        const std::size_t applies = h.windows->applied.size();

        EXPECT_EQ(h->applyFloatingSettings(c.payload), c.accepted);
        AppSettings expected = before;
        if (c.accepted) {
            c.expected(expected);
        }
        EXPECT_EQ(h->settings(), expected);
        // The tokens and the window apply count each move by exactly one on acceptance and stay
        // put on refusal.
        EXPECT_EQ(h->settingsSyncToken(), settingsToken + (c.accepted ? 1 : 0));
        EXPECT_EQ(h->playbackSyncToken(), playbackToken + (c.accepted ? 1 : 0));
        EXPECT_EQ(h.windows->applied.size(), applies + (c.accepted ? 1 : 0));
        if (c.accepted) {
            ASSERT_TRUE(waitUntil([&] { return h.storedSettings() == expected; })) << "saved";
        }
        // Dropping the harness ends this runtime, so the next make starts from the next case's
        // file.
        harness.reset();
    }
}

// Checks the object the runtime hands out: always 18 members, numbers as doubles, and defaults
// filled in where a setting is unset.
TEST_F(AppRuntimeSettingsTest, TheFloatingSettingsObjectOfTheSettings)
{
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change;
        double flashCount;
        double meaningFontSize;
        bool playbackControls;
        std::string degreeColor;
    };
    // Expected values: an unset flash count reads 3 and a stored 7 also reads 3, while 1 stays 1;
    // an unset meaning font size reads 19 when fontSize is 22 and 8 when fontSize is 9; an
    // explicit 50 reads 42.
    const Case cases[] = {
        {"unset members",
            [](AppSettings& s) {
                s.flashCount.reset();
                s.meaningFontSize.reset();
                s.fontSize = 22;
            },
            3, 19, true, "#72D6A7"},
        {"small font",
            [](AppSettings& s) {
                s.meaningFontSize.reset();
                s.fontSize = 9;
                s.flashCount = 7;
                s.playbackControlsVisible = false;
                s.degreeColor = "#010203";
            },
            3, 8, false, "#010203"},
        {"explicit",
            [](AppSettings& s) {
                s.meaningFontSize = 50;
                s.flashCount = 1;
            },
            1, 42, true, "#72D6A7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        // settingsWith applies the case's change to the settings file the runtime loads.
        options.settingsFile = settingsWith(c.change);
        RuntimeHarness& h = make(options);
        const JSONValue payload = h->floatingSettingsPayload();
        ASSERT_TRUE(payload.objectValue());
        EXPECT_EQ(payload.objectValue()->size(), 18u);
        EXPECT_EQ(payload.find("flash_count")->asNumber(), c.flashCount);
        EXPECT_EQ(payload.find("flash_count")->kind(), JSONValue::Kind::number) << "numbers are doubles";
        EXPECT_EQ(payload.find("meaning_font_size")->asNumber(), c.meaningFontSize);
        EXPECT_EQ(payload.find("playback_controls_visible")->asBool(), c.playbackControls);
        EXPECT_EQ(payload.find("degree_color")->stringValue(), c.degreeColor);
        // No case sets the display mode, so all three expect the same text.
        EXPECT_EQ(payload.find("display_mode")->stringValue(), "two-line");
        harness.reset();
    }
}

} // namespace
} // namespace tovrin::test
