// The program as a user runs it: the bundle's Tovrin started by QProcess with a fresh HOME and
// runtime folder, on a private X display with openbox and a null audio sink, against the
// stateful fake service of this process (reached through "e2e-endpoints.json" beside the
// bundle, which only a test build reads). The fake also serves the main window's home page, a
// test page that asks the program for "ready" and "getHomeData" through the page bridge, shows
// the answers and posts them back to the fake, whose log is the test's evidence.

#include "InstalledBundle.h"
#include "fakes/PrivateDisplayEnvironment.h"
#include "fakes/PrivatePulseAudio.h"
#include "fakes/PrivateXServer.h"
#include "fakes/StatefulZentroviaService.h"
#include "model/JSONValue.h"
#include "testsupport/BatchFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tovrin::test {
namespace {

const auto* display = testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment);

// The main window's home page on the fake's web origin: it asks for "ready" and "getHomeData",
// shows each answer, and posts {"requestId", "href", "reply"} to "/e2e/page-report" for each.
const char* const homePage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font-family:"Noto Sans CJK SC",sans-serif;background:#eef4ee;color:#1f3b30}
.shell{height:100vh;overflow:auto}#homeView{padding:36px 44px;box-sizing:border-box}
h1{font-size:34px;margin:0 0 24px}h2{font-size:20px;margin:22px 0 6px}
pre{font-size:14px;white-space:pre-wrap;word-break:break-all;background:#fff;border:1px solid #b9cdbd;
border-radius:6px;padding:10px 14px;margin:0}</style></head><body>
<div class="shell"><div id="homeView" data-preferred-window-width="900">
<h1>澄屿 · 端到端测试首页</h1>
<h2>ready</h2><pre id="ready">等待回复…</pre>
<h2>getHomeData</h2><pre id="home">等待回复…</pre>
</div></div>
<script>
var shown={'e2e-ready':'ready','e2e-home':'home'};
window.zentroviaNative.addEventListener('message',function(event){
  var reply=event.data;
  var target=reply&&shown[reply.requestId];
  if(!target){return;}
  var payload=reply.payload||{};
  var data=payload.data||{};
  // The desktop context is long: its version and the number of commands stand for it.
  var text=target==='ready'
    ?'ok: '+payload.ok+' · appVersion: '+data.appVersion+' · '
      +((data.bridge&&data.bridge.capabilities)||[]).length+' 个桥接命令'
    :'ok: '+payload.ok+'\n'+JSON.stringify(data,function(key,value){
      // Long texts (the sample's cover picture) are cut short.
      return typeof value==='string'&&value.length>80?value.slice(0,40)+'…（'+value.length+' 字符）':value;
    },1);
  document.getElementById(target).textContent=text;
  var report=new XMLHttpRequest();
  report.open('POST','/e2e/page-report');
  report.setRequestHeader('Content-Type','application/json');
  report.send(JSON.stringify({requestId:reply.requestId,href:location.href,reply:reply}));
});
window.zentroviaNative.postMessage({type:'ready',requestId:'e2e-ready'});
window.zentroviaNative.postMessage({type:'getHomeData',requestId:'e2e-home'});
</script></body></html>)HTML";

// The member at a path of object keys; null when one is missing.
const JSONValue* member(const JSONValue& value, std::initializer_list<std::string_view> path)
{
    const JSONValue* current = &value;
    for (const std::string_view key : path) {
        current = current ? current->find(key) : nullptr;
    }
    return current;
}

std::optional<std::string> textAt(const JSONValue& value, std::initializer_list<std::string_view> path)
{
    const JSONValue* found = member(value, path);
    const std::string* text = found ? found->asString() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<bool> boolAt(const JSONValue& value, std::initializer_list<std::string_view> path)
{
    const JSONValue* found = member(value, path);
    return found ? found->asBool() : std::nullopt;
}

// The replies the home page posted back for one request id, oldest first.
std::vector<JSONValue> pageReplies(const StatefulZentroviaService& service, const std::string& requestID)
{
    std::vector<JSONValue> replies;
    for (const auto& request : service.http().requests(pageReportPath)) {
        const auto report = JSONValue::tryParse(request.body);
        if (report && textAt(*report, {"requestId"}) == requestID) {
            replies.push_back(*report);
        }
    }
    return replies;
}

// The home data of a "getHomeData" reply the page posted back: payload {"ok": true, "data"}.
const JSONValue* homeDataOf(const JSONValue& report)
{
    if (boolAt(report, {"reply", "payload", "ok"}) != true) {
        return nullptr;
    }
    return member(report, {"reply", "payload", "data"});
}

// The installed bundle as a user's copy runs it, with the engine's sandbox off as root.
class InstalledProgram : public InstalledBundle {
public:
    explicit InstalledProgram(StatefulZentroviaService& service)
        : InstalledBundle(service)
    {
        if (::geteuid() == 0) {
            environment().insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        }
    }

    // The word of the last "card" line of the report.
    QString lastCardReported() const
    {
        QString word;
        for (const QString& line : report().split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("card "))) {
                word = line.mid(5);
            }
        }
        return word;
    }
};

TEST(ProgramEndToEnd, ShowsTheSampleWordAndTheHomePageTakesAHandOffAndQuitsCleanlyOnSIGTERM)
{
    WindowManager windowManager;
    StatefulZentroviaService service;
    ScriptedAnswer page;
    page.body = homePage;
    page.contentType = "text/html; charset=utf-8";
    service.http().route("GET", homePagePath, page);
    service.http().route("POST", pageReportPath, ScriptedAnswer{});
    InstalledProgram installed(service);

    // 1. The first start paints the first sample word.
    QProcess* program = installed.start();
    ASSERT_TRUE(program->waitForStarted(30000));
    ASSERT_TRUE(waitFor([&] {
        return installed.report().contains(QStringLiteral("first-word ")) || program->state() == QProcess::NotRunning;
    })) << installed.report().toStdString();
    ASSERT_EQ(program->state(), QProcess::Running);
    const QString firstWord = installed.report()
                                  .section(QLatin1Char('\n'), 0, -1)
                                  .split(QLatin1Char('\n'))
                                  .filter(QStringLiteral("first-word "))
                                  .value(0);
    EXPECT_TRUE(firstWord.endsWith(QStringLiteral(" serendipity"))) << firstWord.toStdString();
    // Let the windows settle before the screen is taken.
    waitFor([] { return false; }, 1500);
    saveScreenshot(QStringLiteral("e2e-first-word"));

    // 2. The main window shows the home page served by the fake; the page's "ready" and
    // "getHomeData" are answered through the bridge (the sample's home data while no account
    // is signed in).
    ASSERT_TRUE(waitFor([&] {
        return !pageReplies(service, "e2e-ready").empty() && !pageReplies(service, "e2e-home").empty();
    })) << installed.report().toStdString();
    const auto pages = service.http().requests(homePagePath);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front().rawQuery, std::optional<std::string>("client=kvt-mac"));
    const JSONValue ready = pageReplies(service, "e2e-ready").front();
    EXPECT_EQ(textAt(ready, {"href"}), service.http().origin() + homePagePath + "?client=kvt-mac");
    EXPECT_EQ(textAt(ready, {"reply", "type"}), "result");
    EXPECT_EQ(boolAt(ready, {"reply", "payload", "ok"}), true) << ready.dump();
    const JSONValue sampleReport = pageReplies(service, "e2e-home").front();
    const JSONValue* sampleHome = homeDataOf(sampleReport);
    ASSERT_NE(sampleHome, nullptr) << sampleReport.dump();
    EXPECT_EQ(boolAt(*sampleHome, {"account", "signed_in"}), false);
    EXPECT_EQ(boolAt(*sampleHome, {"client", "local_demo"}), true);
    EXPECT_EQ(sampleHome->find("e2e_marker"), nullptr);

    // The user closes the main window (Alt+F4 through the window manager): the program goes
    // on; starting it again from the desktop brings the window back.
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().size() == 1; }));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), visibleMainWindows().front()});
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().isEmpty(); }));
    ASSERT_EQ(program->state(), QProcess::Running);
    QProcess* reopen = installed.start();
    ASSERT_TRUE(waitFor([&] { return reopen->state() == QProcess::NotRunning; }));
    EXPECT_EQ(reopen->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(reopen->exitCode(), 0);
    ASSERT_TRUE(waitFor(
        [] { return visibleMainWindows().size() == 1 && activeWindowName() == QStringLiteral("Zentrovia - 澄屿"); }));
    ASSERT_EQ(program->state(), QProcess::Running);
    waitFor([] { return false; }, 1500);
    saveScreenshot(QStringLiteral("e2e-home-page"));

    // 3. A second start hands its login link to the first over the local socket and exits 0;
    // the first asks before it signs in (Return answers "登录"), then shows the account's words.
    service.addLoginCode("e2e-code", "e2e-account");
    // The account's home data, told apart from anything else the page could be given.
    service.setHomeData(
        JSONValue::parse(R"({"account": {"signed_in": true}, "e2e_marker": "来自测试服务的首页数据"})"));
    QProcess* second = installed.start({QStringLiteral("zentrovia://auth-callback?code=e2e-code")});
    ASSERT_TRUE(waitFor([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_EQ(program->state(), QProcess::Running);
    // The question takes the focus when it opens (the word windows, also titled "澄屿", never
    // do); Return is pressed once it has it.
    ASSERT_TRUE(waitFor([&] {
        QProcess active;
        active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        active.waitForFinished(30000);
        return QString::fromUtf8(active.readAllStandardOutput()).trimmed() == QStringLiteral("澄屿");
    })) << installed.report().toStdString();
    saveScreenshot(QStringLiteral("e2e-login-question"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return installed.report().contains(QStringLiteral("card word1")); }))
        << installed.report().toStdString();
    EXPECT_EQ(service.http().requests(StatefulZentroviaService::authCallbackPath).size(), 1u);
    // The signed-in program reloads its home page, whose home data now comes from the service,
    // asked for with the account's credential.
    ASSERT_TRUE(waitFor([&] {
        for (const JSONValue& report : pageReplies(service, "e2e-home")) {
            const JSONValue* data = homeDataOf(report);
            if (data && data->find("e2e_marker")) {
                return true;
            }
        }
        return false;
    })) << installed.report().toStdString();
    const auto homeRequests = service.http().requests(StatefulZentroviaService::homePath);
    ASSERT_FALSE(homeRequests.empty());
    const std::string bearer = homeRequests.back().header("Authorization").value_or(std::string());
    ASSERT_EQ(bearer.rfind("Bearer ", 0), 0u);
    EXPECT_EQ(service.accountOf(bearer.substr(7)), "e2e-account");
    // The card is repainted after the word changed.
    waitFor([] { return false; }, 1500);
    saveScreenshot(QStringLiteral("e2e-after-login"));

    // 4. SIGTERM ends the program through its quit path: exit status 0, files written.
    program->terminate();
    ASSERT_TRUE(waitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    const QString settings = readText(installed.dataFolder() + QStringLiteral("/settings.json"));
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_NO_THROW(JSONValue::parse(settings.toStdString()));
    // The report stays beside the screenshots.
    QFile::remove(QStringLiteral(TOVRIN_TEST_OUTPUT_DIR "/e2e-report.txt"));
    QFile::copy(installed.reportPath(), QStringLiteral(TOVRIN_TEST_OUTPUT_DIR "/e2e-report.txt"));
    // The cursor file names the last card the program showed.
    const QString last = installed.lastCardReported();
    ASSERT_TRUE(last.startsWith(QStringLiteral("word"))) << last.toStdString();
    QString cursor;
    QDirIterator files(
        installed.dataFolder(), {QStringLiteral("kvt-cursor.json")}, QDir::Files, QDirIterator::Subdirectories);
    if (files.hasNext()) {
        cursor = readText(files.next());
    }
    EXPECT_TRUE(cursor.contains(QString::fromStdString(itemID(last.mid(4).toInt())))) << cursor.toStdString();
}

} // namespace
} // namespace tovrin::test
