// The coordinator of the hosted pages over a recording surface, against the real runtime (the
// word feed on the stateful fake service): the update pass, pushes, message acceptance, reply
// revisions, the collect-page gate, navigation states and policy, and the one home fit.

#include "RecordingWebSurface.h"
#include "RuntimeHarness.h"

#include "app/mainwindow/SettingsWebCoordinator.h"
#include "app/mainwindow/ZentroviaPages.h"
#include "feed/WordFeedService.h"
#include "model/KVTClientSettingsSnapshot.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tovrin::test {
namespace {

// These are the prefixes of the scripts the coordinator runs in the page: replies to requests and
// the three pushes. The pushes are optional calls, so a page without the receiver ignores them.
// scriptsCalling matches these prefixes either alone or inside the try wrapper.
const QString reply = QStringLiteral("window.__zentroviaReceiveNative(");
const QString settingsPush = QStringLiteral("window.__zentroviaReceiveClientSettings?.(");
const QString playbackPush = QStringLiteral("window.__zentroviaReceivePlaybackState?.(");
const QString visibilityPush = QStringLiteral("window.__zentroviaReceiveWindowVisibilityState?.(");

// The JSON argument of a page call, made alone or inside the reply's function.
JSONValue argumentOf(const QString& script, const QString& call)
{
    // Takes the text after the call's prefix. When the reply was wrapped, it stops at the
    // wrapper's catch clause; otherwise it drops the two closing characters of a plain call. For
    // example, a script ending in ({"ok":true}); yields {"ok":true}.
    const qsizetype start = script.indexOf(call) + call.size();
    const qsizetype wrapped = script.lastIndexOf(QStringLiteral(");}catch(e){"));
    const qsizetype end = wrapped >= 0 ? wrapped : script.size() - 2;
    return JSONValue::parse(script.mid(start, end - start).toStdString());
}

// Builds a page request body. The requestId is always q, so a reply can be matched against it, and
// a payload is added only when one is given.
QByteArray message(const std::string& type, std::optional<JSONValue> payload = std::nullopt)
{
    JSONValue::Object body{{"type", type}, {"requestId", "q"}};
    if (payload) {
        body.emplace("payload", std::move(*payload));
    }
    return QByteArray::fromStdString(JSONValue(std::move(body)).dump());
}

// Each test starts from a started runtime and a coordinator whose inputs name the home page with
// both tokens at zero. The surface records every load and script, and the test plays the engine by
// emitting the surface's signals.
class SettingsWebCoordinatorTest : public RuntimeTest {
protected:
    // A started runtime, a recording surface showing the home page and a coordinator over them.
    void SetUp() override
    {
        // The settle() at the end lets the work queued at construction run before any test begins.
        makeStarted();
        window = std::make_unique<QWidget>();
        window->resize(800, 700);
        surface = std::make_unique<RecordingWebSurface>(window.get());
        home = ZentroviaPages::home(runtime());
        coordinator = std::make_unique<SettingsWebCoordinator>(
            runtime(), *surface, window.get(), SettingsWebCoordinator::Inputs{home, 0, 0});
        // Every navigation state the coordinator signals is kept in states, in order.
        QObject::connect(coordinator.get(), &SettingsWebCoordinator::navigationStateChanged,
            [this](const SettingsWebNavigationState& state) { states.push_back(state); });
        settle();
    }
    void TearDown() override
    {
        // Teardown runs in reverse order. The coordinator goes first, since it was built over the
        // surface and the window. The surface goes next, because its widget is a child of the
        // window. The runtime goes last.
        coordinator.reset();
        surface.reset();
        window.reset();
        RuntimeTest::TearDown();
    }

    // The page loads and finishes: as the engine reports a navigation of the main frame.
    void finishNavigation(const QUrl& url)
    {
        // The address is set before the signals, so the coordinator sees the new page while
        // handling them. No paint check is answered here, so the state stays loading.
        surface->setURL(url);
        Q_EMIT surface->loadStarted();
        Q_EMIT surface->loadFinished(true);
    }
    // Replies are counted over the recorded scripts, wrapped or plain, so clearing scripts resets
    // the count.
    std::size_t replies() const { return surface->scriptsCalling(reply).size(); }
    // Sends a message and waits until its reply arrived in the page.
    JSONValue roundTrip(const QByteArray& body)
    {
        // Waits for the count to grow rather than for a fixed time, since a reply may follow the
        // service's answer. On a timeout the failure is recorded and an empty JSONValue is
        // returned.
        const std::size_t before = replies();
        Q_EMIT surface->messageReceived(body);
        EXPECT_TRUE(waitUntil([&] { return replies() > before; }));
        return replies() > before ? argumentOf(surface->scriptsCalling(reply).back(), reply) : JSONValue();
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<RecordingWebSurface> surface;
    std::unique_ptr<SettingsWebCoordinator> coordinator;
    QUrl home;
    std::vector<SettingsWebNavigationState> states;
};

TEST_F(SettingsWebCoordinatorTest, TheUpdatePassLoadsReloadsOrPushes)
{
    struct Case {
        const char* name;
        bool route;
        bool entry;
        bool reload;
        bool retry;
        bool settings;
        bool playback;
        // What the pass does: a load of the entry, a load of the current page, or pushes.
        int entryLoads;
        int currentLoads;
        bool settingsPushed;
        bool playbackPushed;
    };
    // Each row raises some inputs in one turn. The pass loads when the route or entry changes, and
    // reloads on the retry token or the runtime's reload token. Only when neither happens does it
    // push settings and playback. For example, the first row raises the route and playback tokens:
    // one load of the entry and no push.
    const Case cases[] = {
        {"route and playback token together: load, push nothing", true, false, false, false, false, true, 1, 0, false,
            false},
        {"a new entry page: load", false, true, false, false, true, true, 1, 0, false, false},
        {"the retry token: reload", false, false, false, true, false, false, 0, 1, false, false},
        {"playback only", false, false, false, false, false, true, 0, 0, false, true},
        {"settings and playback", false, false, false, false, true, true, 0, 0, true, true},
        {"settings only", false, false, false, false, true, false, 0, 0, true, false},
        {"the runtime's reload token: reload, push nothing", false, false, true, false, true, true, 0, 1, false, false},
    };
    // The sign-out of the last row changes what the others would see: it comes last.
    SettingsWebCoordinator::Inputs inputs{home, 0, 0};
    const QUrl console = ZentroviaPages::console(runtime());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with the entry page shown and settled, and with the records cleared, so
        // only this row's pass is counted.
        finishNavigation(inputs.entryURL);
        // A settings-only row needs the settings token raised without the playback token. Setting
        // the login requirement here and clearing it after setInputs gives exactly that.
        const bool settingsOnly = c.settings && !c.playback && !c.route && !c.entry && !c.reload && !c.retry;
        if (settingsOnly) {
            // Leaving the sign-out requirement raises the settings token alone.
            runtime().requireExplicitLogin(false);
        }
        settle();
        surface->loads.clear();
        surface->scripts.clear();
        if (c.route) {
            ++inputs.routeRequestToken;
        }
        if (c.entry) {
            // Toggling between home and the console makes the new entry page differ from the one
            // shown.
            inputs.entryURL = inputs.entryURL == home ? console : home;
        }
        if (c.retry) {
            ++inputs.retryToken;
        }
        coordinator->setInputs(inputs);
        if (c.reload) {
            runtime().logout(); // raises the reload token once its operation ran
            // This row's pass is checked only by a load arriving; the loop skips the push checks
            // for it.
            ASSERT_TRUE(waitUntil([&] { return !surface->loads.empty(); }));
            continue;
        }
        if (settingsOnly) {
            runtime().clearExplicitLoginRequirement();
        } else if (c.settings) {
            runtime().updateSettings([](AppSettings& s) { s.intervalSeconds += 1; }); // raises both tokens
        }
        if (c.playback) {
            // Applying the word feed's snapshot raises the playback token.
            runtime().apply(runtime().wordFeed().currentKVTSnapshot(), false, false, std::nullopt);
        }
        settle();
        const int entryLoads = int(std::count(surface->loads.begin(), surface->loads.end(), inputs.entryURL));
        EXPECT_EQ(entryLoads, c.entryLoads + c.currentLoads) << "the current page is the entry page here";
        EXPECT_EQ(int(surface->loads.size()), c.entryLoads + c.currentLoads) << "one load at most per pass";
        EXPECT_EQ(!surface->scriptsCalling(settingsPush).empty(), c.settingsPushed);
        EXPECT_EQ(!surface->scriptsCalling(playbackPush).empty(), c.playbackPushed);
        EXPECT_LE(surface->scriptsCalling(settingsPush).size(), 1u) << "changes of one turn cost one push";
    }
}

TEST_F(SettingsWebCoordinatorTest, VisibilityIsPushedOnlyWhenItChangedAndAgainAfterANavigation)
{
    finishNavigation(home);
    ASSERT_EQ(surface->scriptsCalling(visibilityPush).size(), 1u) << "the finished page hears it once";
    // Becoming key does not change the visibility, so only the playback push repeats, making two.
    runtime().mainWindowBecameKey();
    settle();
    EXPECT_EQ(surface->scriptsCalling(visibilityPush).size(), 1u) << "unchanged: not again";
    EXPECT_EQ(surface->scriptsCalling(playbackPush).size(), 2u) << "the playback state is pushed every time";

    // Toggling the floating window changes the visibility state, so a second push carries the
    // runtime's current state.
    runtime().toggleFloatingWindow();
    settle();
    ASSERT_EQ(surface->scriptsCalling(visibilityPush).size(), 2u);
    EXPECT_EQ(
        argumentOf(surface->scriptsCalling(visibilityPush).back(), visibilityPush), runtime().windowVisibilityState());

    finishNavigation(home);
    EXPECT_EQ(surface->scriptsCalling(visibilityPush).size(), 3u) << "a new page hears it again";

    // A page of another origin hears neither.
    surface->scripts.clear();
    surface->setURL(QUrl(QStringLiteral("http://127.0.0.1:1/list/kvt-home.html")));
    Q_EMIT surface->loadStarted();
    Q_EMIT surface->loadFinished(true);
    EXPECT_TRUE(surface->scriptsCalling(visibilityPush).empty());
    EXPECT_TRUE(surface->scriptsCalling(playbackPush).empty());
}

TEST_F(SettingsWebCoordinatorTest, MessagesAreAcceptedOnlyAsRequestsFromThePageOfTheWebOrigin)
{
    finishNavigation(home);
    // A valid request comes first, to show the surface answers at all. The reply carries type
    // result, the request's id, and the runtime's playback state under ok and data.
    EXPECT_EQ(roundTrip(message("getPlaybackState")),
        JSONValue(JSONValue::Object{{"type", "result"}, {"requestId", "q"},
            {"payload", JSONValue::Object{{"ok", true}, {"data", runtime().playbackState()}}}}));

    struct Case {
        const char* name;
        QByteArray body;
        QUrl page;
    };
    // These bodies are dropped: anything but a JSON object with a type, a body over the size cap
    // (here more than a mebibyte of filler), and requests while another origin is shown. The
    // user-info row puts the home host and port before the @, so the real host is a different one.
    const Case dropped[] = {
        {"a string body", QByteArrayLiteral("\"ready\""), home},
        {"a number body", QByteArrayLiteral("7"), home},
        {"not JSON", QByteArrayLiteral("{type:"), home},
        {"no command", QByteArrayLiteral("{\"payload\":{}}"), home},
        {"larger than the cap",
            QByteArrayLiteral("{\"type\":\"ready\",\"payload\":\"") + QByteArray(1024 * 1024, 'a')
                + QByteArrayLiteral("\"}"),
            home},
        {"a page of another origin", message("ready"), QUrl(QStringLiteral("http://127.0.0.1:1/list/kvt-home.html"))},
        {"the origin's host as user info", message("ready"),
            QUrl(QStringLiteral("http://") + home.host() + QLatin1Char(':') + QString::number(home.port())
                + QStringLiteral("@evil.example/"))},
    };
    for (const Case& c : dropped) {
        SCOPED_TRACE(c.name);
        // The page address is set per row, because acceptance is judged by the page shown when the
        // message arrives.
        surface->setURL(c.page);
        surface->scripts.clear();
        Q_EMIT surface->messageReceived(c.body);
        settle();
        EXPECT_EQ(replies(), 0u);
    }
}

TEST_F(SettingsWebCoordinatorTest, AReplyForAPageThatNavigatedMeanwhileIsDropped)
{
    finishNavigation(home);
    // holdNext keeps the service's answer to the home request back until the gate opens. That lets
    // a navigation slip in between the request and its reply.
    const auto gate = service.holdNext(StatefulZentroviaService::homePath);
    Q_EMIT surface->messageReceived(message("getHomeData"));
    ASSERT_TRUE(gate->waitUntilHolding());
    finishNavigation(home); // the user navigated
    gate->open();
    // Waits until the held request was served, then settles, so that a reply, had one been sent,
    // would have been recorded.
    ASSERT_TRUE(waitUntil([&] { return harness->requestsTo(StatefulZentroviaService::homePath) == 1; }));
    settle(30);
    EXPECT_EQ(replies(), 0u);
    // Scripts containing homeView are the home measure, and a dropped reply must not start one.
    EXPECT_TRUE(std::none_of(surface->isolated.begin(), surface->isolated.end(), [](const QString& s) {
        return s.contains(QStringLiteral("homeView"));
    })) << "no fit for a dropped reply";
}

TEST_F(SettingsWebCoordinatorTest, TheHomePageFitsTheWindowOnceAndALateMeasureIsDropped)
{
    // The window is shown at a known frame, since the fit moves the real window.
    window->setGeometry(100, 100, 800, 700);
    window->show();
    finishNavigation(home);
    const JSONValue answer = roundTrip(message("getHomeData"));
    ASSERT_EQ(answer.find("payload")->find("ok")->asBool(), std::optional<bool>(true)) << answer.dump();
    const QString tag = surface->lastIsolatedTag();
    // The measure answers under a tag beginning with fit:. The results below are emitted under
    // that tag to play the page.
    ASSERT_TRUE(tag.startsWith(QStringLiteral("fit:"))) << tag.toStdString();

    // A measure of the page the user left behind is dropped.
    finishNavigation(home);
    Q_EMIT surface->isolatedResult(tag, QByteArrayLiteral("{\"height\":400,\"viewport\":600,\"width\":700}"));
    EXPECT_FALSE(coordinator->initialHomeFitRequested());

    // A null measure (the settings route) leaves the fit for later.
    roundTrip(message("getHomeData"));
    Q_EMIT surface->isolatedResult(surface->lastIsolatedTag(), QByteArrayLiteral("null"));
    EXPECT_FALSE(coordinator->initialHomeFitRequested());

    std::optional<QRect> fitted;
    // homeFitApplied reports the frame the window was given.
    QObject::connect(coordinator.get(), &SettingsWebCoordinator::homeFitApplied, [&](const QRect& r) { fitted = r; });
    roundTrip(message("getHomeData"));
    const QRect before = window->frameGeometry();
    Q_EMIT surface->isolatedResult(
        surface->lastIsolatedTag(), QByteArrayLiteral("{\"height\":400,\"viewport\":600,\"width\":700}"));
    EXPECT_TRUE(coordinator->initialHomeFitRequested());
    ASSERT_TRUE(fitted);
    // Chrome is the frame height less the reported viewport. For example, a frame 730 high gives a
    // chrome of 130 and a fitted height of 530. The width follows the page's 700, and the top
    // stays where it was.
    const double chrome = before.height() - 600;
    EXPECT_EQ(fitted->height(), int(chrome + 400));
    EXPECT_EQ(fitted->width(), 700);
    EXPECT_EQ(fitted->top(), before.top());

    // A second successful home reply asks for no measure and moves nothing.
    const std::size_t measures = surface->isolated.size();
    roundTrip(message("getHomeData"));
    EXPECT_EQ(surface->isolated.size(), measures);
}

TEST_F(SettingsWebCoordinatorTest, TheHomeFitFollowsOnlyAReplyThePageTookWithoutThrowing)
{
    window->setGeometry(100, 100, 800, 700);
    window->show();
    finishNavigation(home);
    // With no answer set, each evaluated reply waits in pendingEvaluations, so the test decides
    // when, and how, the page took it.
    surface->evaluationAnswer.reset();
    const auto measures = [&] {
        return std::count_if(surface->isolated.begin(), surface->isolated.end(),
            [](const QString& script) { return script.contains(QStringLiteral("homeView")); });
    };
    const auto homeReply = [&] {
        roundTrip(message("getHomeData"));
        ASSERT_EQ(surface->pendingEvaluations.size(), 1u);
        // Before the fit, the home reply goes through evaluateScript wrapped in a try function,
        // whose answer tells whether the receiver threw.
        ASSERT_TRUE(surface->scriptsCalling(reply).back().startsWith(QStringLiteral("(function(){try{")));
        EXPECT_EQ(measures(), 0) << "nothing is measured before the page took the reply";
    };

    // The page's receiver threw (false), or the script itself failed or the page went (no value).
    struct Case {
        const char* name;
        QVariant answer;
    };
    // Only a bool true counts. False, an invalid value and the string true all leave the window
    // unmeasured.
    for (const Case& item : {Case{"the receiver threw", QVariant(false)}, Case{"no value", QVariant()},
             Case{"not a bool", QVariant(QStringLiteral("true"))}}) {
        SCOPED_TRACE(item.name);
        homeReply();
        surface->answerEvaluations(item.answer);
        settle();
        EXPECT_EQ(measures(), 0);
    }

    // Taken normally, but the page navigated meanwhile.
    homeReply();
    // Navigating before the answer makes the reply's page stale, so even a true answer measures
    // nothing.
    finishNavigation(home);
    surface->answerEvaluations(QVariant(true));
    EXPECT_EQ(measures(), 0);

    // Taken normally by the page still shown: measured once.
    homeReply();
    surface->answerEvaluations(QVariant(true));
    EXPECT_EQ(measures(), 1);
    const QString tag = surface->lastIsolatedTag();
    ASSERT_TRUE(tag.startsWith(QStringLiteral("fit:"))) << tag.toStdString();
    // Answering the measure completes the one fit; after that, home replies are no longer wrapped.
    Q_EMIT surface->isolatedResult(tag, QByteArrayLiteral("{\"height\":400,\"viewport\":600,\"width\":700}"));
    EXPECT_TRUE(coordinator->initialHomeFitRequested());

    // Once fitted, a home reply is delivered as any other: no function around it, no measure.
    roundTrip(message("getHomeData"));
    EXPECT_TRUE(surface->pendingEvaluations.empty());
    EXPECT_TRUE(surface->scriptsCalling(reply).back().startsWith(reply));
    EXPECT_EQ(measures(), 1);
}

TEST_F(SettingsWebCoordinatorTest, TheSchemaFollowsThePagesReadAndResetsWithANavigation)
{
    finishNavigation(home);
    // The schema version the page reads with decides the shape of later settings pushes.
    roundTrip(message("getKVTClientSettings", JSONValue(JSONValue::Object{{"schema_version", 10}})));
    EXPECT_EQ(coordinator->settingsSchemaVersion(), 10);
    roundTrip(message("getKVTClientSettings", JSONValue(JSONValue::Object{{"schema_version", 8}})));
    EXPECT_EQ(coordinator->settingsSchemaVersion(), 10) << "an unsupported read leaves it";

    surface->scripts.clear();
    runtime().updateSettings([](AppSettings& s) { s.intervalSeconds += 1; });
    settle();
    ASSERT_EQ(surface->scriptsCalling(settingsPush).size(), 1u);
    // The push is the snapshot's payload at version 10, the version the page last read with
    // successfully.
    EXPECT_EQ(argumentOf(surface->scriptsCalling(settingsPush)[0], settingsPush),
        KVTClientSettingsSnapshot(runtime().settings()).payload(10));

    // Starting a new page load forgets the page's read and returns the version to 8.
    Q_EMIT surface->loadStarted();
    EXPECT_EQ(coordinator->settingsSchemaVersion(), 8);
}

TEST_F(SettingsWebCoordinatorTest, QuickCaptureIsForwardedOnlyFromTheCollectPage)
{
    // The same request, with capture id c, is sent from both pages.
    const QByteArray body = message("getKVTQuickCapture", JSONValue(JSONValue::Object{{"id", "c"}}));
    finishNavigation(home);
    Q_EMIT surface->messageReceived(body);
    settle();
    EXPECT_EQ(replies(), 0u) << "the home page gets no answer";

    // From the collect page the request is forwarded and answered, here with ok false and a
    // message.
    finishNavigation(runtime().webPageURL("kvt-collect.html"));
    const JSONValue answer = roundTrip(body);
    EXPECT_EQ(*answer.find("payload"),
        JSONValue(JSONValue::Object{{"ok", false}, {"message", "这次收集已结束，请重新选择文字。"}}));
}

TEST_F(SettingsWebCoordinatorTest, NavigationStatesFollowTheLoad)
{
    // The navigation policy is installed on the surface at construction.
    ASSERT_TRUE(surface->hasPolicy());
    finishNavigation(home);
    EXPECT_EQ(coordinator->navigationState(), SettingsWebNavigationState::loading()) << "not painted yet";
    // The paint check is the last isolated script. Only a true answer under its tag makes the
    // state ready.
    Q_EMIT surface->isolatedResult(surface->lastIsolatedTag(), QByteArrayLiteral("true"));
    EXPECT_EQ(coordinator->navigationState(), SettingsWebNavigationState::ready());

    Q_EMIT surface->loadStarted();
    EXPECT_EQ(coordinator->navigationState(), SettingsWebNavigationState::loading());
    // Code -999 counts as a stopped load and leaves the state as it is. Code -105 becomes failed,
    // carrying the given text.
    Q_EMIT surface->loadFailed(-999, QStringLiteral("stopped"));
    EXPECT_EQ(coordinator->navigationState(), SettingsWebNavigationState::loading()) << "a stopped load is ignored";

    Q_EMIT surface->loadFailed(-105, QStringLiteral("无法连接到澄屿服务，请检查网络后重试。"));
    EXPECT_EQ(coordinator->navigationState(),
        SettingsWebNavigationState::failed(QStringLiteral("无法连接到澄屿服务，请检查网络后重试。")));

    finishNavigation(home);
    const QString paintTag = surface->lastIsolatedTag();
    // A terminated render process fails the page, and a paint check asked before it no longer
    // counts.
    Q_EMIT surface->renderProcessTerminated();
    EXPECT_EQ(coordinator->navigationState(),
        SettingsWebNavigationState::failed(QStringLiteral("页面已停止运行，请重新载入。")));
    Q_EMIT surface->isolatedResult(paintTag, QByteArrayLiteral("true"));
    EXPECT_EQ(coordinator->navigationState().kind, SettingsWebNavigationState::Kind::failed)
        << "the paint check of the ended page is dropped";

    finishNavigation(home);
    // A false paint check fails the page with the display message.
    Q_EMIT surface->isolatedResult(surface->lastIsolatedTag(), QByteArrayLiteral("false"));
    EXPECT_EQ(coordinator->navigationState(),
        SettingsWebNavigationState::failed(QStringLiteral("页面显示失败，请重新载入。")));
}

TEST_F(SettingsWebCoordinatorTest, ANavigationThatNeverPaintsTimesOut)
{
    // A 50 ms timeout keeps the test short. The bumped route token asks for a load, and the load
    // that starts never paints.
    coordinator->setNavigationTimeout(std::chrono::milliseconds(50));
    coordinator->setInputs({home, 1, 0});
    settle();
    Q_EMIT surface->loadStarted();
    ASSERT_TRUE(
        waitUntil([&] { return coordinator->navigationState().kind == SettingsWebNavigationState::Kind::failed; }));
    EXPECT_EQ(coordinator->navigationState(),
        SettingsWebNavigationState::failed(QStringLiteral("页面载入超时，请检查网络后重新载入。")));
    // On timeout the coordinator stops the load once. The stop's own -999 failure must not clear
    // the failed state.
    EXPECT_EQ(surface->stops, 1);
    Q_EMIT surface->loadFailed(-999, QStringLiteral("stopped"));
    EXPECT_EQ(coordinator->navigationState().kind, SettingsWebNavigationState::Kind::failed);
}

TEST_F(SettingsWebCoordinatorTest, TheTimeoutBelongsToAPageLoadNotToANavigationWithinTheDocument)
{
    finishNavigation(home);
    Q_EMIT surface->isolatedResult(surface->lastIsolatedTag(), QByteArrayLiteral("true"));
    ASSERT_EQ(coordinator->navigationState(), SettingsWebNavigationState::ready());
    const std::chrono::milliseconds timeout(50);
    coordinator->setNavigationTimeout(timeout);
    // Runs the event loop until a precise timer of four time-outs, started now, has fired.
    const auto waitPastTheTimeout = [&] {
        bool passed = false;
        QTimer sentinel;
        sentinel.setSingleShot(true);
        sentinel.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sentinel, &QTimer::timeout, [&] { passed = true; });
        // A precise timer is used so the sentinel does not fire early, as a coarse timer may.
        sentinel.start(4 * timeout);
        ASSERT_TRUE(waitUntil([&] { return passed; }));
        settle();
    };

    // The client settings route of the home page: the engine moves to the fragment and reports
    // nothing but the new address.
    const QUrl settingsRoute = ZentroviaPages::clientSettings(runtime());
    // The route token asks for the settings route. The test then only changes the surface's
    // address, as the engine does for a fragment move, with no load signals.
    coordinator->setInputs({settingsRoute, 1, 0});
    settle();
    ASSERT_EQ(surface->loads.back(), settingsRoute);
    surface->setURL(settingsRoute);
    waitPastTheTimeout();
    // After four timeouts have passed, the state is still ready and nothing was stopped, because
    // no page load was being timed.
    EXPECT_EQ(coordinator->navigationState(), SettingsWebNavigationState::ready());
    EXPECT_EQ(surface->stops, 0);

    // The same route again is a page load: it still times out when it never paints.
    coordinator->setInputs({settingsRoute, 2, 0});
    settle();
    // This time load signals come, but no paint check is answered, so the load times out.
    Q_EMIT surface->loadStarted();
    Q_EMIT surface->loadFinished(true);
    ASSERT_TRUE(
        waitUntil([&] { return coordinator->navigationState().kind == SettingsWebNavigationState::Kind::failed; }));
    EXPECT_EQ(coordinator->navigationState(),
        SettingsWebNavigationState::failed(QStringLiteral("页面载入超时，请检查网络后重新载入。")));
    EXPECT_EQ(surface->stops, 1);
}

TEST_F(SettingsWebCoordinatorTest, ALoadTheEngineNeverStartsTimesOut)
{
    // A load asked for (a new route to the page, or a reload: the retry token); the engine
    // starts none of them and reports nothing.
    struct Request {
        QUrl route;
        bool reload = false;
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
    };
    const QUrl settingsRoute = ZentroviaPages::clientSettings(runtime());
    const Case cases[] = {
        {"the page shown, asked again", {{home}}},
        {"another page", {{ZentroviaPages::console(runtime())}}},
        {"the current page reloaded", {{QUrl(), true}}},
        // The route only moves within the document that is still to load: the load keeps its time.
        {"the settings route while the home page is asked for", {{home}, {settingsRoute}}},
    };
    // inputs lives across rows, so each row's tokens only rise. Each row first returns to a ready
    // home page.
    SettingsWebCoordinator::Inputs inputs{home, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finishNavigation(home);
        Q_EMIT surface->isolatedResult(surface->lastIsolatedTag(), QByteArrayLiteral("true"));
        ASSERT_EQ(coordinator->navigationState(), SettingsWebNavigationState::ready());
        coordinator->setNavigationTimeout(std::chrono::milliseconds(50));
        surface->loads.clear();
        surface->stops = 0;

        // A reload request raises the retry token; a route request sets the entry and raises the
        // route token.
        for (const Request& request : c.requests) {
            if (request.reload) {
                ++inputs.retryToken;
            } else {
                inputs.entryURL = request.route;
                ++inputs.routeRequestToken;
            }
            coordinator->setInputs(inputs);
            settle();
        }
        // One load is asked for per request, yet none is reported started. The timeout still fails
        // the state, within the ten seconds allowed, and stops the load once.
        EXPECT_EQ(surface->loads.size(), c.requests.size());
        EXPECT_TRUE(
            waitUntil([&] { return coordinator->navigationState().kind == SettingsWebNavigationState::Kind::failed; },
                std::chrono::seconds(10)))
            << "the window waits on";
        EXPECT_EQ(coordinator->navigationState(),
            SettingsWebNavigationState::failed(QStringLiteral("页面载入超时，请检查网络后重新载入。")));
        EXPECT_EQ(surface->stops, 1);
    }
}

TEST_F(SettingsWebCoordinatorTest, NavigationStaysOnTheWebOrigin)
{
    struct Case {
        const char* name;
        QUrl url;
        bool isMainFrame;
        bool isUserLinkClick;
        bool allowed;
        bool opensInBrowser;
    };
    // The web origin is the home page's scheme, host and port.
    const QString origin = QStringLiteral("http://") + home.host() + QLatin1Char(':') + QString::number(home.port());
    // Only the home origin is allowed, frames included. A user's click on an http or https link
    // elsewhere is refused and handed to the opener, whatever the scheme's case. Other schemes,
    // and moves elsewhere that were not clicked, are refused and opened nowhere.
    const Case cases[] = {
        {"a page of the origin", QUrl(origin + QStringLiteral("/list/desktop-settings.html")), true, false, true,
            false},
        {"a same-origin frame", QUrl(origin + QStringLiteral("/frame.html")), false, false, true, false},
        {"a frame of another origin", QUrl(QStringLiteral("http://127.0.0.1:1/frame.html")), false, false, false,
            false},
        {"a redirect to another origin", QUrl(QStringLiteral("https://evil.example/")), true, false, false, false},
        {"a clicked link to another site", QUrl(QStringLiteral("https://example.org/a")), true, true, false, true},
        {"a clicked http link", QUrl(QStringLiteral("http://example.org/a")), true, true, false, true},
        {"a clicked mail link", QUrl(QStringLiteral("mailto:a@example.org")), true, true, false, false},
        {"a clicked javascript link", QUrl(QStringLiteral("javascript:alert(1)")), true, true, false, false},
        {"a clicked link with capitals in the scheme", QUrl::fromEncoded("HTTPS://example.org/"), true, true, false,
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opener records each address it was given, and it is cleared per row so only this
        // row's hand-off counts.
        harness->opener->opened.clear();
        EXPECT_EQ(surface->ask(c.url, c.isMainFrame, c.isUserLinkClick), c.allowed);
        EXPECT_EQ(!harness->opener->opened.empty(), c.opensInBrowser);
    }
    coordinator.reset();
    EXPECT_FALSE(surface->hasPolicy()) << "a coordinator that is gone answers nothing";
}

} // namespace
} // namespace tovrin::test
