// The main window on the real Qt WebEngine. Two loopback origins: A, the runtime's web origin
// (the stateful fake service, which also serves the test pages), and B, another origin. A's
// home page holds a same-origin frame, a frame of B and a sandboxed srcdoc frame; every frame
// reports what it sees by requesting "/log" from its server, so the servers' logs are the
// test's evidence. The dispatcher behind the page is the real runtime with the real word feed.
//
// What this does not prove: a same-origin frame can still reach its parent's bridge object
// through `parent.zentroviaNative`; that is the same page's own code on the same origin, and
// the transport itself is never visible to it.

#include "RuntimeHarness.h"

#include "app/mainwindow/KVTMainWindowPresenter.h"
#include "app/mainwindow/SettingsWebCoordinator.h"
#include "app/mainwindow/ZentroviaMainWindow.h"
#include "app/mainwindow/ZentroviaPages.h"
#include "app/mainwindow/ZentroviaWebContainer.h"
#include "fakes/FakeZentroviaService.h"
#include "fakes/ProcessTree.h"
#include "webshell/WebEngineSurface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <map>
#include <unistd.h>

namespace tovrin::test {
namespace {

ScriptedAnswer html(std::string body)
{
    ScriptedAnswer answer;
    answer.body = std::move(body);
    answer.contentType = "text/html; charset=utf-8";
    return answer;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What a frame reports: whether it sees the bridge object, the engine's transport, the reply
// entry point.
const std::string frameReport = "'bridge='+typeof window.zentroviaNative+'&webview='"
                                "+typeof (window.chrome&&window.chrome.webview)+'&qt='+typeof qt"
                                "+'&receive='+typeof window.__zentroviaReceiveNative";

std::string homePage(const std::string& originB)
{
    return replaceAll(R"HTML(<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font-family:sans-serif;background:#f5f7f2;color:#1f3b30}
.shell{height:100vh;overflow:auto}#homeView{height:460px;padding:32px;box-sizing:border-box}
iframe{width:12px;height:12px;border:0}</style></head><body>
<div class="shell"><div id="homeView" data-preferred-window-width="900">
<h1>澄屿 · 测试首页</h1><p id="word">等待回复…</p><p><a id="ext" href="https://example.org/clicked">外部链接</a></p>
</div></div>
<iframe id="same" src="/same.html"></iframe>
<iframe id="cross" src="ORIGIN_B/cross.html"></iframe>
<iframe id="srcdoc" sandbox="allow-scripts" srcdoc="<script>new Image().src=&quot;ORIGIN_A/log?frame=srcdoc&amp;&quot;+FRAME_REPORT_ESCAPED;</script>"></iframe>
<script>
function log(q){ new Image().src='/log?frame=main&'+q; }
log(FRAME_REPORT);
window.__got=[];
window.zentroviaNative.addEventListener('message', function(e){
  window.__got.push(e.data);
  log('reply='+encodeURIComponent(JSON.stringify(e.data)));
  if (e.data.requestId==='p1') { document.getElementById('word').textContent='播放状态：'+JSON.stringify(e.data.payload.data); }
  RECEIVER_END
});
var opened=window.open('/popup.html');
log('opened='+(opened===null?'null':'window'));
window.zentroviaNative.postMessage({type:'getPlaybackState',requestId:'p1'});
window.zentroviaNative.postMessage({type:'getHomeData',requestId:'h1'});
</script></body></html>)HTML",
        "ORIGIN_B", originB);
}

// The processes descended from this one whose command line holds `marker` (the engine's helper
// processes: "--type=renderer", "--type=zygote").
std::vector<int> descendantsWith(const QByteArray& marker)
{
    return test::descendantsWith(::getpid(), marker);
}

class WebShellTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        // The engine's sandbox cannot run as root; as any other user it stays on.
        if (::geteuid() == 0) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        HarnessOptions options;
        options.recordingSleep = true;
        options.settingsFile = slowRotation();
        RuntimeHarness& h = make(options);

        const std::string originA = service.http().origin();
        std::string home = replaceAll(homePage(other.origin()), "RECEIVER_END", receiverEnd());
        home = replaceAll(home, "ORIGIN_A", originA);
        home = replaceAll(home, "FRAME_REPORT_ESCAPED", replaceAll(frameReport, "'", "&quot;"));
        home = replaceAll(home, "FRAME_REPORT", frameReport);
        service.http().route("GET", "/list/kvt-home.html", html(home));
        service.http().route(
            "GET", "/same.html", html("<script>new Image().src='/log?frame=same&'+" + frameReport + ";</script>"));
        service.http().route("GET", "/popup.html", html("<p>popup</p>"));
        service.http().route("GET", "/log", html(""));
        service.http().route("GET", "/to-other", ScriptedAnswer::redirect(302, other.origin() + "/main.html"));
        other.route(
            "GET", "/cross.html", html("<script>new Image().src='/log?frame=cross&'+" + frameReport + ";</script>"));
        other.route("GET", "/main.html",
            html("<script>window.__got=[];window.zentroviaNative.addEventListener('message',function(e){"
                 "window.__got.push(e.data);});window.zentroviaNative.postMessage({type:'getPlaybackState',"
                 "requestId:'b1'});new Image().src='/log?frame=otherMain&'+"
                + frameReport + ";</script>"));
        other.route("GET", "/log", html(""));

        h.startAndSettle();
        ASSERT_TRUE(h->contentReady());

        WebEngineSurface::Options surfaceOptions;
        surfaceOptions.profileName = QStringLiteral("TovrinTest");
        surfaceOptions.storageFolder = profileFolder.filePath(QStringLiteral("data"));
        surfaceOptions.cacheFolder = profileFolder.filePath(QStringLiteral("cache"));
        window = std::make_unique<ZentroviaMainWindow>(runtime(), presenter, WebEngineSurface::factory(surfaceOptions));
        ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
        ASSERT_EQ(window->content(), ZentroviaMainWindow::Content::web);
        surface = static_cast<WebEngineSurface*>(&window->webContainer()->surface());
        QObject::connect(surface, &WebSurface::messageReceived, [this](const QByteArray&) { ++messages; });
    }

    void TearDown() override
    {
        window.reset();
        settle();
        RuntimeTest::TearDown();
    }

    // The last statement of the home page's receiver, after it logged the reply.
    virtual std::string receiverEnd() const { return {}; }

    SettingsWebCoordinator& coordinator() { return window->webContainer()->coordinator(); }

    // The reports of one frame in a server's log, as name=value pairs.
    static std::vector<std::map<std::string, std::string>> reports(
        const FakeZentroviaService& server, const std::string& frame)
    {
        std::vector<std::map<std::string, std::string>> found;
        for (const RecordedRequest& request : server.requests("/log")) {
            std::map<std::string, std::string> items(request.query.begin(), request.query.end());
            if (items["frame"] == frame) {
                found.push_back(std::move(items));
            }
        }
        return found;
    }
    static bool hasReportOf(const FakeZentroviaService& server, const std::string& frame, const std::string& key)
    {
        for (const auto& items : reports(server, frame)) {
            if (items.count(key)) {
                return true;
            }
        }
        return false;
    }

    // Runs a script in the page and returns its result.
    QVariant evaluate(const QString& source)
    {
        std::optional<QVariant> result;
        surface->page()->runJavaScript(source, [&](const QVariant& value) { result = value; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(QVariant());
    }

    void writeScreenshot(const QString& name)
    {
        const QPixmap shot = window->grab();
        const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        ASSERT_TRUE(shot.save(path)) << path.toStdString();
    }

    FakeZentroviaService other;
    QTemporaryDir profileFolder;
    KVTMainWindowPresenter presenter;
    std::unique_ptr<ZentroviaMainWindow> window;
    WebEngineSurface* surface = nullptr;
    int messages = 0;
};

TEST_F(WebShellTest, ThePageTalksToTheRuntimeAndOnlyTheMainFrameHasTheBridge)
{
    // The home page's requests reach the dispatcher; the replies reach the page.
    ASSERT_TRUE(waitUntil([&] {
        return hasReportOf(service.http(), "main", "reply") && hasReportOf(service.http(), "main", "bridge")
            && reports(service.http(), "main").size() >= 4;
    })) << "the page never logged its replies";
    std::vector<JSONValue> replies;
    for (const auto& items : reports(service.http(), "main")) {
        if (items.count("reply")) {
            replies.push_back(JSONValue::parse(items.at("reply")));
        }
    }
    ASSERT_EQ(replies.size(), 2u);
    for (const JSONValue& reply : replies) {
        const std::string id = *reply.find("requestId")->asString();
        SCOPED_TRACE(id);
        EXPECT_EQ(reply.find("payload")->find("ok")->asBool(), std::optional<bool>(true)) << reply.dump();
        if (id == "p1") {
            EXPECT_EQ(*reply.find("payload")->find("data"), runtime().playbackState());
        } else {
            EXPECT_EQ(id, "h1");
            EXPECT_EQ(*reply.find("payload")->find("data")->find("client"), runtime().clientOverlay());
        }
    }

    // The main frame's page world has the bridge object but never the engine's transport.
    // The page's reports may reach the service in any order: take the one that tells what it sees.
    const auto withBridge = [](const auto& all) {
        for (const auto& items : all) {
            if (items.count("bridge")) {
                return items;
            }
        }
        return all.front();
    };
    const auto mainReport = withBridge(reports(service.http(), "main"));
    EXPECT_EQ(mainReport.at("bridge"), "object");
    EXPECT_EQ(mainReport.at("webview"), "object");
    EXPECT_EQ(mainReport.at("qt"), "undefined");

    // The same-origin frame loaded and has neither a bridge nor a transport of its own.
    ASSERT_TRUE(waitUntil([&] { return hasReportOf(service.http(), "same", "bridge"); }));
    const auto sameReport = withBridge(reports(service.http(), "same"));
    EXPECT_EQ(sameReport.at("bridge"), "undefined");
    EXPECT_EQ(sameReport.at("webview"), "undefined");
    EXPECT_EQ(sameReport.at("qt"), "undefined");
    EXPECT_EQ(sameReport.at("receive"), "undefined");
    // A sandboxed srcdoc frame is not on the web origin: the policy cancels it, so it never
    // reports; had it loaded, it would have reported here what it sees.
    for (const auto& items : reports(service.http(), "srcdoc")) {
        EXPECT_EQ(items.at("bridge"), "undefined");
        EXPECT_EQ(items.at("qt"), "undefined");
    }

    // The frame of the other origin never loaded: its server never saw a request.
    EXPECT_TRUE(other.requests("/cross.html").empty());
    // window.open made no window and requested nothing.
    EXPECT_TRUE(hasReportOf(service.http(), "main", "opened"));
    for (const auto& items : reports(service.http(), "main")) {
        if (items.count("opened")) {
            EXPECT_EQ(items.at("opened"), "null");
        }
    }
    EXPECT_TRUE(service.http().requests("/popup.html").empty());
}

TEST_F(WebShellTest, TheHomePageFitsTheWindowAndIsPaintedReady)
{
    ASSERT_TRUE(waitUntil([&] { return coordinator().navigationState() == SettingsWebNavigationState::ready(); }));
    ASSERT_TRUE(waitUntil([&] { return coordinator().initialHomeFitRequested(); }))
        << "the home page was never measured";
    const QRect frame = window->frameGeometry();
    EXPECT_LE(frame.width(), 900) << "the page's preferred width narrows the window";
    EXPECT_GE(frame.width(), ZentroviaMainWindow::minimumWindowSize.width());
    EXPECT_LE(frame.height(), window->screen()->availableGeometry().height());
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(QStringLiteral("document.getElementById('word').textContent"))
            .toString()
            .startsWith(QStringLiteral("播放状态"));
    }));
    settle();
    writeScreenshot(QStringLiteral("webshell-home-after-fit.png"));
}

TEST_F(WebShellTest, NavigationLeavesTheOriginOnlyThroughTheBrowser)
{
    ASSERT_TRUE(waitUntil([&] { return coordinator().navigationState() == SettingsWebNavigationState::ready(); }));

    // A clicked link to another site opens in the browser; the page stays.
    const QUrl before = surface->url();
    harness->opener->opened.clear();
    evaluate(QStringLiteral("document.getElementById('ext').click(); true"));
    ASSERT_TRUE(waitUntil([&] { return !harness->opener->opened.empty(); })) << "the click never reached the opener";
    EXPECT_EQ(harness->opener->opened[0], QUrl(QStringLiteral("https://example.org/clicked")));
    settle();
    EXPECT_EQ(surface->url(), before);

    // A redirect of the main frame to the other origin is refused before it loads.
    surface->load(QUrl(QString::fromStdString(service.http().origin() + "/to-other")));
    ASSERT_TRUE(waitUntil([&] { return !service.http().requests("/to-other").empty(); }));
    settle(30);
    EXPECT_TRUE(other.requests("/main.html").empty()) << "the redirect target was never requested";
}

TEST_F(WebShellTest, APageOfAnotherOriginGetsNoReply)
{
    ASSERT_TRUE(waitUntil([&] { return coordinator().navigationState() == SettingsWebNavigationState::ready(); }));
    // Loaded by the test directly, bypassing the policy.
    surface->setNavigationPolicy([](const QUrl&, bool, bool) { return true; });
    const int before = messages;
    surface->page()->load(QUrl(QString::fromStdString(other.origin() + "/main.html")));
    ASSERT_TRUE(waitUntil([&] { return messages > before; })) << "the page's message never reached the surface";
    settle(30);
    // Replies are evaluated in order: a reply sent before this question would be in the list.
    EXPECT_EQ(evaluate(QStringLiteral("window.__got.length")).toInt(), 0);
    EXPECT_EQ(evaluate(QStringLiteral("typeof qt")).toString(), QStringLiteral("undefined"));
}

// A home page whose receiver throws after it took each reply.
class WebShellThrowingReceiverTest : public WebShellTest {
protected:
    std::string receiverEnd() const override { return "throw new Error('the page failed');"; }
};

TEST_F(WebShellThrowingReceiverTest, AHomeReplyWhoseReceiverThrowsDoesNotFitTheWindow)
{
    ASSERT_TRUE(waitUntil([&] { return coordinator().navigationState() == SettingsWebNavigationState::ready(); }));
    ASSERT_TRUE(waitUntil([&] {
        int replies = 0;
        for (const auto& items : reports(service.http(), "main")) {
            replies += int(items.count("reply"));
        }
        return replies == 2;
    })) << "the page took both replies";
    // Six animation frames pass, three times what the fit's measure waits, and its answer
    // would have come back through the relay.
    evaluate(
        QStringLiteral("window.__frames=0;(function next(){if(++window.__frames<6){requestAnimationFrame(next);}})();"
                       "true"));
    ASSERT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("window.__frames")).toInt() >= 6; }));
    settle(30);
    EXPECT_FALSE(coordinator().initialHomeFitRequested());
}

TEST_F(WebShellTest, ClosingTheWindowEndsThePageAndItsRendererAndShowingItAgainMakesANewPage)
{
    ASSERT_TRUE(waitUntil([&] { return coordinator().navigationState() == SettingsWebNavigationState::ready(); }));
    // Something the page keeps in its profile, which outlives the page on disk.
    evaluate(QStringLiteral("document.cookie='kept=1; max-age=3600; path=/'; true"));
    ASSERT_FALSE(descendantsWith("--type=renderer").empty()) << "the page has a renderer process";
    const auto repliesBefore = [&] {
        int count = 0;
        for (const auto& items : reports(service.http(), "main")) {
            count += int(items.count("reply"));
        }
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return repliesBefore() == 2; }));

    ASSERT_TRUE(window->close());
    EXPECT_EQ(window->webContainer(), nullptr);
    surface = nullptr;
    ASSERT_TRUE(waitUntil([&] { return descendantsWith("--type=renderer").empty(); }))
        << "the renderer process outlived its page";

    // Shown again: a new page on a new renderer, talking to the runtime as the first did.
    ASSERT_TRUE(presenter.show());
    ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
    surface = static_cast<WebEngineSurface*>(&window->webContainer()->surface());
    ASSERT_TRUE(waitUntil([&] { return coordinator().navigationState() == SettingsWebNavigationState::ready(); }));
    EXPECT_FALSE(descendantsWith("--type=renderer").empty());
    ASSERT_TRUE(waitUntil([&] { return repliesBefore() == 4; })) << "the new page's requests were answered";
    EXPECT_TRUE(evaluate(QStringLiteral("document.cookie")).toString().contains(QStringLiteral("kept=1")))
        << "the profile's cookies stay";
    settle();
    writeScreenshot(QStringLiteral("webshell-home-reopened.png"));
}

} // namespace
} // namespace tovrin::test
