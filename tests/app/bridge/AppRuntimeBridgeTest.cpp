// The bridge's rows that depend on the runtime's state or on the service: unknown names, the
// settings schema, overlapping settings applies, the settings console, the window visibility
// rules, the playback controls without content, replays, quitting, the workbench destination,
// the home data with a rejected credential and the links a page may open.

#include "BridgeHarness.h"

#include "feed/WordFeedService.h"
#include "model/KVTClientSettingsSnapshot.h"

#include <QUrlQuery>

namespace tovrin::test {
namespace {

// Fixture for the bridge rows that need a started runtime. Some tests also use the stateful fake
// service's hooks, which either fail the next request to a path or hold it until a gate opens.
// Each test builds its own runtime with makeStarted.
class AppRuntimeBridgeTest : public RuntimeTest {
protected:
    // Runs the ready chain until every operation queued so far has run.
    void drainReadyChain(RuntimeHarness& h)
    {
        // The lambda is called at once with the runtime pointer, and awaitTask drives the
        // resulting task to its end. The queued operation ignores its runtime and cancel token and
        // returns immediately. The tests call this after an open command, so the opener's list is
        // read only after any opening that was queued has run.
        awaitTask([](QPointer<AppRuntime> runtime) -> QCoro::Task<void> {
            co_await runtime->enqueueReadyOperation(
                [](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> { co_return; });
        }(h.runtime.get()));
    }
};

// Command names get no trimming and no case folding. A different case, an empty name, a trailing
// space and a name outside the list all get the same refusal.
TEST_F(AppRuntimeBridgeTest, NamesAreComparedExactly)
{
    RuntimeHarness& h = makeStarted();
    for (const char* name : {"Ready", "getdesktopcontext", "", "ready ", "mouseCircleQuickCapture"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ask(*h, name).payload, refusal("不支持的网页请求。"));
    }
    // With the id removed, the reply carries no id, and the encoded form leaves the requestId key
    // out entirely rather than sending it as null.
    WebBridgeRequest withoutID = pageRequest("ready");
    withoutID.requestID.reset();
    const WebBridgeResponse reply = awaitTask(h->handleWebBridge(withoutID));
    EXPECT_FALSE(reply.requestID) << "a request without an id gets a reply without one";
    EXPECT_FALSE(reply.encode().find("requestId"));
}

// With no payload, schema 8 is read. An explicit schema_version of 9, 10 or 11 is honoured. An
// explicit 8, a 12, or any member besides schema_version is refused: for example,
// {"schema_version":10,"x":1} is refused although {"schema_version":10} is accepted.
TEST_F(AppRuntimeBridgeTest, ClientSettingsAreReadInTheAskedSchema)
{
    RuntimeHarness& h = makeStarted();
    struct Case {
        const char* name;
        std::optional<JSONValue> payload;
        std::optional<std::int64_t> schema;
    };
    const Case cases[] = {
        {"no payload", std::nullopt, 8},
        {"schema 9", object({{"schema_version", 9}}), 9},
        {"schema 10", object({{"schema_version", 10}}), 10},
        {"schema 11", object({{"schema_version", 11}}), 11},
        {"schema 8", object({{"schema_version", 8}}), std::nullopt},
        {"schema 12", object({{"schema_version", 12}}), std::nullopt},
        {"extra member", object({{"schema_version", 10}, {"x", 1}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JSONValue reply = ask(*h, "getKVTClientSettings", c.payload).payload;
        if (c.schema) {
            EXPECT_EQ(reply, success({}, KVTClientSettingsSnapshot(h->settings()).payload(*c.schema)));
        } else {
            EXPECT_EQ(reply, refusal("客户端设置读取版本无效。"));
        }
    }
}

TEST_F(AppRuntimeBridgeTest, OverlappingSettingsAppliesLetOnlyTheLaterOneApply)
{
    RuntimeHarness& h = makeStarted();
    const AppSettings old = h->settings();
    // Both payloads start from the same schema-10 snapshot of the settings taken before either
    // apply, so the two requests differ only in interval_seconds (20 against 30).
    const auto payload = [&](std::int64_t interval) {
        JSONValue value = KVTClientSettingsSnapshot(old).payload(10);
        (*value.asObject())["interval_seconds"] = interval;
        return value;
    };
    // Closing the harness's file gate holds the settings writes, so the second apply is issued
    // while the first is still pending. Both are released together when the gate opens.
    h.files->closeGate();
    std::optional<WebBridgeResponse> first;
    std::optional<WebBridgeResponse> second;
    auto collect = [](QCoro::Task<WebBridgeResponse> task, std::optional<WebBridgeResponse>& out) -> QCoro::Task<void> {
        out = co_await std::move(task);
    };
    // collect stores each reply in its optional. The two tasks are kept in locals so they stay
    // alive until waitUntil sees both replies set.
    auto firstTask = collect(h->handleWebBridge(pageRequest("applyKVTClientSettings", payload(20))), first);
    auto secondTask = collect(h->handleWebBridge(pageRequest("applyKVTClientSettings", payload(30))), second);
    h.files->openGate();
    ASSERT_TRUE(waitUntil([&] { return first && second; }));

    // The earlier apply is told that a newer operation overtook it, and the interval ends at 30
    // from the later one, not at 20.
    EXPECT_EQ(first->payload, refusal("设置已被较新的操作更新，请刷新后重试。"));
    EXPECT_EQ(h->settings().intervalSeconds, 30);
    EXPECT_EQ(second->payload, success("客户端设置已本地生效。", KVTClientSettingsSnapshot(h->settings()).payload(10)))
        << "the answer is in the request's schema";
}

// The method is compared without regard to case ("get" passes), and slashes at either end of the
// path are tolerated. Any other method or path, a missing method, a non-string path or a
// non-object payload gets the read-only refusal.
TEST_F(AppRuntimeBridgeTest, SettingsConsoleIsTheOnlyDesktopApiRead)
{
    RuntimeHarness& h = makeStarted();
    const std::string readOnly = "只允许读取 Zentrovia 桌面设置。";
    struct Case {
        const char* name;
        JSONValue payload;
        bool accepted;
    };
    const Case cases[] = {
        {"lower-case get, slashes at both ends", object({{"method", "get"}, {"path", "/desktop/v2/settings-console/"}}),
            true},
        {"POST", object({{"method", "POST"}, {"path", "desktop/v2/settings-console"}}), false},
        {"another path", object({{"method", "GET"}, {"path", "desktop/v2/home"}}), false},
        {"no method", object({{"path", "desktop/v2/settings-console"}}), false},
        {"path as a number", object({{"method", "GET"}, {"path", 7}}), false},
        {"an array", JSONValue(JSONValue::Array{}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JSONValue reply = ask(*h, "desktopApi", c.payload).payload;
        if (c.accepted) {
            // An accepted read answers the query it was sent; here none was sent, so the answer is
            // an empty query object.
            EXPECT_EQ(reply, success({}, object({{"query", JSONValue::Object{}}})));
        } else {
            EXPECT_EQ(reply, refusal(readOnly));
        }
    }

    // Members become texts; members without one are left out.
    const JSONValue reply = ask(*h, "desktopApi",
        object({{"method", "GET"}, {"path", "desktop/v2/settings-console"},
            {"query", object({{"a", 1.0}, {"b", true}, {"c", nullptr}, {"d", JSONValue::Array{}}, {"e", "x y"}})}}))
                                .payload;
    // Each query member becomes text: the number 1.0 becomes "1", true becomes "true" and a string
    // passes through unchanged. The null and array members are dropped.
    EXPECT_EQ(reply, success({}, object({{"query", object({{"a", "1"}, {"b", "true"}, {"e", "x y"}})}})));

    // A fault on the settings-console path gives a different refusal (temporarily unreadable), not
    // the read-only one, so the two causes stay distinguishable.
    service.failNext(StatefulZentroviaService::settingsConsolePath, ServiceFault{});
    EXPECT_EQ(ask(*h, "desktopApi", object({{"method", "GET"}, {"path", "desktop/v2/settings-console"}})).payload,
        refusal("桌面设置暂时无法读取。"));
}

TEST_F(AppRuntimeBridgeTest, FloatingSettingsStayLocalWhenTheServiceFails)
{
    RuntimeHarness& h = makeStarted();
    // The payload flips floating_window_enabled from its current value. The failed save still
    // answers ok: its message says the change applies locally and the server sync failed, the same
    // text becomes the status text, and the local payload keeps the flip.
    JSONValue change = h->floatingSettingsPayload();
    const bool enabled = h->settings().floatingWindowEnabled;
    (*change.asObject())["floating_window_enabled"] = !enabled;
    service.failNext(StatefulZentroviaService::floatingSettingsPath, ServiceFault{});
    const JSONValue reply = ask(*h, "saveFloatingSettings", change).payload;
    EXPECT_EQ(reply, success("浮窗设置已本地生效，服务器同步暂时失败。"));
    EXPECT_EQ(h->statusText(), QStringLiteral("浮窗设置已本地生效，服务器同步暂时失败。"));
    EXPECT_EQ(h->floatingSettingsPayload(), change) << "the local change stays";
}

// Each case gets a fresh runtime arranged to its before state. The follow target acts on
// floatingWindowEnabled, except that showing it while all windows are hidden only restores them.
// The all target sets the all-hidden flag. Refused payloads leave both values unchanged.
TEST_F(AppRuntimeBridgeTest, WindowVisibilityFollowsTheTargetRules)
{
    struct Case {
        const char* name;
        bool hiddenBefore;
        bool followEnabledBefore;
        JSONValue payload;
        bool hiddenAfter;
        bool followEnabledAfter;
        bool refused;
    };
    const auto ask2 = [](const char* target, JSONValue visible) {
        return object({{"target", target}, {"visible", std::move(visible)}});
    };
    const Case cases[] = {
        {"follow hidden while all hidden changes nothing", true, true, ask2("follow", false), true, true, false},
        {"follow shown while all hidden restores them", true, true, ask2("follow", true), false, true, false},
        {"follow shown while disabled enables it", false, false, ask2("follow", true), false, true, false},
        {"follow hidden while shown disables it", false, true, ask2("follow", false), false, false, false},
        {"all hidden hides everything", false, true, ask2("all", false), true, true, false},
        {"all shown shows everything", true, true, ask2("all", true), false, true, false},
        {"all shown while shown changes nothing", false, true, ask2("all", true), false, true, false},
        {"visible as a number", false, true, ask2("follow", 1), false, true, true},
        {"unknown target", false, true, ask2("main", true), false, true, true},
        {"an extra member", false, true, object({{"target", "all"}, {"visible", true}, {"x", 1}}), false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = makeStarted();
        // The started runtime's floating setting may be either value, so it is toggled only when
        // it differs from the case's before state.
        if (h->settings().floatingWindowEnabled != c.followEnabledBefore) {
            h->toggleFloatingWindow();
        }
        if (c.hiddenBefore) {
            h->hideAllWindows();
        }
        // This guards the arrangement: without it, a failing case could be blamed on the command
        // rather than on its setup.
        ASSERT_EQ(h->allWindowsHidden(), c.hiddenBefore);
        const JSONValue reply = ask(*h, "setWindowVisibility", c.payload).payload;
        if (c.refused) {
            EXPECT_EQ(reply, refusal("窗口显隐参数无效。"));
        } else {
            // The expected reply is read after the call, so it holds the visibility state as the
            // command left it.
            EXPECT_EQ(reply, success({}, h->windowVisibilityState()));
        }
        EXPECT_EQ(h->allWindowsHidden(), c.hiddenAfter);
        EXPECT_EQ(h->settings().floatingWindowEnabled, c.followEnabledAfter);
    }
}

TEST_F(AppRuntimeBridgeTest, PlaybackControlsWithoutContent)
{
    RuntimeHarness& h = makeStarted();
    // Only the content flag is cleared; the loaded feed stays in place. This shows the refusals
    // follow the flag itself.
    AppRuntimeBridgeProbe(*h).setContentReady(false);
    const JSONValue none = refusal("当前暂无可学习内容。");
    EXPECT_EQ(ask(*h, "showNext").payload, none);
    EXPECT_EQ(ask(*h, "showPrevious").payload, none);
    EXPECT_EQ(ask(*h, "togglePause").payload, none);
    // The floating toggle does not depend on content and still answers the playback state. Recent
    // playback answers the empty list, not an error.
    const JSONValue toggled = ask(*h, "toggleFloatingWindow").payload;
    EXPECT_EQ(toggled, success({}, h->playbackState())) << toggled.dump();
    EXPECT_EQ(ask(*h, "continueLearning").payload, refusal("还没有可继续的内容，请登录并选择学习范围。"));
    EXPECT_EQ(ask(*h, "getRecentPlayback").payload, success({}, RecentPlaybackHistory().payload()))
        << "no content: the empty list, not an error";

    // A pending scope change lets the pause button work.
    h.probe().setPendingWebSelection(makeLowercaseUUID());
    // With a pending scope selection set, togglePause succeeds and flips paused even while
    // contentReady is false.
    const bool paused = h->settings().paused;
    const JSONValue paused2 = ask(*h, "togglePause").payload;
    EXPECT_EQ(paused2, success({}, h->playbackState())) << paused2.dump();
    EXPECT_NE(h->settings().paused, paused);
}

TEST_F(AppRuntimeBridgeTest, ReplayIsRefusedWhileAnotherStepRunsAndDroppedWhenPlaybackStopsMeanwhile)
{
    RuntimeHarness& h = makeStarted();
    ASSERT_TRUE(h->contentReady());
    const std::string shown = *h.probe().currentItemID();
    const JSONValue payload = object({{"item_id", shown}});

    // While a manual step is marked in flight, a replay is refused. An item id that names no shown
    // item is refused with the same text.
    AppRuntimeBridgeProbe(*h).setManualNavigationInFlight(true);
    EXPECT_EQ(ask(*h, "replayRecentWord", payload).payload, refusal("当前无法回放该单词。"));
    AppRuntimeBridgeProbe(*h).setManualNavigationInFlight(false);
    EXPECT_EQ(ask(*h, "replayRecentWord", object({{"item_id", "not an id"}})).payload, refusal("当前无法回放该单词。"));

    // The replay's batch request is held; meanwhile automatic playback stops again.
    const auto gate = service.holdNext(StatefulZentroviaService::batchPath);
    std::optional<WebBridgeResponse> reply;
    auto collect = [](QCoro::Task<WebBridgeResponse> task, std::optional<WebBridgeResponse>& out) -> QCoro::Task<void> {
        out = co_await std::move(task);
    };
    auto task = collect(h->handleWebBridge(pageRequest("replayRecentWord", payload)), reply);
    // Waiting until the batch request is held ensures the replay has reached its fetch, with the
    // manual-navigation flag set, before stopAutomaticPlayback lands.
    ASSERT_TRUE(gate->waitUntilHolding());
    EXPECT_TRUE(h.probe().isManualNavigationInFlight());
    h->stopAutomaticPlayback();
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->payload, refusal("本次回放已取消。"));
    EXPECT_FALSE(h.probe().isManualNavigationInFlight());
    // This passes when there is either no rotation task or only a cancelled one, so a cancelled
    // replay leaves automatic rotation stopped.
    EXPECT_FALSE(h.probe().hasRotationTask() && !h.probe().rotationCancelled()) << "the rotation is not restarted";

    // Undisturbed, the replay answers the playback state and restarts the rotation.
    const WebBridgeResponse replayed = ask(*h, "replayRecentWord", payload);
    // An undisturbed replay answers the playback state read after it and leaves a live,
    // uncancelled rotation task.
    EXPECT_EQ(replayed.payload, success({}, h->playbackState()));
    EXPECT_TRUE(h.probe().hasRotationTask() && !h.probe().rotationCancelled());
}

TEST_F(AppRuntimeBridgeTest, QuitAnswersFirstAndThenQuits)
{
    RuntimeHarness& h = makeStarted();
    // A payload with any member is refused, and even after settle() no quit has started.
    EXPECT_EQ(ask(*h, "quitZentrovia", object({{"now", true}})).payload, refusal("退出客户端不接受参数。"));
    settle();
    EXPECT_FALSE(h->isQuitting());

    // An empty object is accepted. isQuitting is still false when the reply arrives, and quitting
    // is observed only once the harness has counted a ready-to-exit signal.
    EXPECT_EQ(ask(*h, "quitZentrovia", JSONValue(JSONValue::Object{})).payload, success());
    EXPECT_FALSE(h->isQuitting()) << "the reply is handed over before the quit begins";
    ASSERT_TRUE(waitUntil([&] { return h.readyToExitCount > 0; }));
    EXPECT_TRUE(h->isQuitting());
}

TEST_F(AppRuntimeBridgeTest, WorkbenchDestinationIsCheckedBeforeAnythingOpens)
{
    RuntimeHarness& h = makeStarted();
    // The destination is checked before anything is queued. An unknown value or an extra member is
    // refused, and after draining the chain nothing has been opened.
    EXPECT_EQ(
        ask(*h, "openZentroviaWorkbench", object({{"destination", "other"}})).payload, refusal("词库入口格式无效。"));
    EXPECT_EQ(ask(*h, "openZentroviaWorkbench", object({{"destination", "shelf"}, {"x", 1}})).payload,
        refusal("词库入口格式无效。"));
    drainReadyChain(h);
    EXPECT_TRUE(h.opener->opened.empty());

    EXPECT_EQ(ask(*h, "openZentroviaWorkbench", object({{"destination", "shelf"}})).payload,
        success("已打开 Zentrovia 网站。"));
    drainReadyChain(h);
    ASSERT_EQ(h.opener->opened.size(), 1u);
    // The API lives on the service's own origin here: the browser gets the connect page, with a
    // fresh request id the client noted.
    const QUrl opened = h.opener->opened[0];
    // Because the API shares the service's origin, the browser receives /c/connect with
    // connect=desktop and a lowercase-UUID position_request_id.
    EXPECT_EQ(opened.path(), QStringLiteral("/c/connect")) << opened.toString().toStdString();
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("connect")), QStringLiteral("desktop"));
    const std::string requestID = query.queryItemValue(QStringLiteral("position_request_id")).toStdString();
    EXPECT_TRUE(isLowercaseUUID(requestID)) << requestID;
    // take() succeeding shows the client recorded this id among its connect requests.
    EXPECT_TRUE(h->connectRequests().take(requestID));

    EXPECT_EQ(ask(*h, "openZentroviaHome").payload, success("已打开 Zentrovia 网站。"));
    drainReadyChain(h);
    ASSERT_EQ(h.opener->opened.size(), 2u);
    // Opening home afterwards carries a different position_request_id, so ids are not reused
    // between opens.
    EXPECT_NE(
        QUrlQuery(h.opener->opened[1]).queryItemValue(QStringLiteral("position_request_id")).toStdString(), requestID)
        << "a fresh id each time";
}

TEST_F(AppRuntimeBridgeTest, HomeDataWithARejectedCredentialSaysTheAccountIsNotReady)
{
    RuntimeHarness& h = makeStarted();
    // A member in the payload is refused before any service call is made.
    EXPECT_EQ(ask(*h, "getHomeData", object({{"x", 1}})).payload, refusal("首页数据请求不接受参数。"));
    // A 401 fault with a reason code turns into ok false with the account-not-ready message, and
    // reason_code is passed through unchanged.
    service.failNext(StatefulZentroviaService::homePath,
        ServiceFault{401, std::string("DESKTOP_CREDENTIAL_INVALID"), "登录状态已失效。", std::nullopt, false});
    const JSONValue reply = ask(*h, "getHomeData").payload;
    // Absent members read as nullopt, so a missing ok, message or reason_code fails the
    // expectation instead of dereferencing nothing.
    EXPECT_EQ(reply.find("ok") ? reply.find("ok")->asBool() : std::nullopt, std::optional<bool>(false)) << reply.dump();
    EXPECT_EQ(reply.find("message") ? reply.find("message")->stringValue() : std::nullopt,
        std::optional<std::string>("账号暂未就绪。"));
    EXPECT_EQ(reply.find("reason_code") ? reply.find("reason_code")->stringValue() : std::nullopt,
        std::optional<std::string>("DESKTOP_CREDENTIAL_INVALID"));

    // A default fault gives the try-again-later message and sets a retryable member; only its
    // presence is checked.
    service.failNext(StatefulZentroviaService::homePath, ServiceFault{});
    const JSONValue unavailable = ask(*h, "getHomeData").payload;
    EXPECT_EQ(unavailable.find("message") ? unavailable.find("message")->stringValue() : std::nullopt,
        std::optional<std::string>("首页数据暂时无法读取，请稍后重试。"))
        << unavailable.dump();
    EXPECT_TRUE(unavailable.find("retryable"));
}

TEST_F(AppRuntimeBridgeTest, PagesMayOpenOnlyLinksOfTheWebOrigin)
{
    RuntimeHarness& h = makeStarted();
    const QUrl origin = h->environment().webOrigin;
    const std::string host = origin.host().toStdString();
    const std::string port = std::to_string(origin.port());
    struct Case {
        const char* name;
        JSONValue target;
        std::optional<std::string> opens;
    };
    // The expected URLs are built with http and the origin's explicit port, matching how the cases
    // write their targets.
    const std::string base = "http://" + host + ":" + port;
    // Relative and absolute paths resolve against the web origin, and the number 42 becomes the
    // path /42. The host is matched without regard to case. A user-info prefix, a scheme-relative
    // link, javascript:, another port, scheme or host, and null are all refused.
    const Case cases[] = {
        {"relative path", "c/shelf", base + "/c/shelf"},
        {"absolute path", "/list/kvt-home.html?x=1", base + "/list/kvt-home.html?x=1"},
        {"a number", 42, base + "/42"},
        {"the origin's host in capitals",
            "http://" + QString::fromStdString(host).toUpper().toStdString() + ":" + port + "/a",
            "http://" + QString::fromStdString(host).toUpper().toStdString() + ":" + port + "/a"},
        {"user-info trick", "http://" + host + ":" + port + "@evil.example/", std::nullopt},
        {"scheme-relative", "//evil.example/x", std::nullopt},
        {"javascript", "javascript:alert(1)", std::nullopt},
        {"another port", "http://" + host + ":1/", std::nullopt},
        {"another scheme", "https://" + host + ":" + port + "/", std::nullopt},
        {"another host", "http://evil.example:" + port + "/", std::nullopt},
        {"null", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opener list is cleared for each case, so the size checks count only what this case
        // opened.
        h.opener->opened.clear();
        const JSONValue reply = ask(*h, "openExternal", object({{"target", c.target}})).payload;
        if (c.opens) {
            EXPECT_EQ(reply, success("已打开浏览器。"));
            ASSERT_EQ(h.opener->opened.size(), 1u);
            // Both sides are lower-cased after full encoding, so the capitals case matches in
            // whatever case the opener recorded the host.
            EXPECT_EQ(h.opener->opened[0].toString(QUrl::FullyEncoded).toLower().toStdString(),
                QString::fromStdString(*c.opens).toLower().toStdString());
        } else {
            EXPECT_EQ(reply, refusal("只允许打开 Zentrovia 网站链接。"));
            EXPECT_TRUE(h.opener->opened.empty());
        }
    }
}

} // namespace
} // namespace tovrin::test
