// The program as a user runs it: the bundle's Tovrin started by QProcess with a fresh HOME and
// runtime folder, on a private X display with openbox and a null audio sink, against the
// stateful fake service of this process (reached through "e2e-endpoints.json" beside the
// bundle, which only a test build reads). The fake also serves the main window's home page, a
// test page that asks the program for "ready" and "getHomeData" through the page bridge, shows
// the answers and posts them back to the fake, whose log is the test's evidence.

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

// Runs the event loop until the condition holds or `limit` passed (a bound for a broken
// program, not a timing requirement).
bool waitFor(const std::function<bool()>& condition, int limitMs = 90000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The standard output of an xdotool command (empty when it fails, as a search that finds
// nothing does).
QString xdotoolOutput(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The name of the window that has the focus.
QString activeWindowName()
{
    return xdotoolOutput({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

// The mapped windows whose name begins like the main window's "Zentrovia - 澄屿".
QStringList visibleMainWindows()
{
    return xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Zentrovia - ")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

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

constexpr const char* homePagePath = "/list/kvt-home.html";
constexpr const char* pageReportPath = "/e2e/page-report";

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

void saveScreenshot(const QString& name)
{
    const QString path = QStringLiteral(TOVRIN_TEST_OUTPUT_DIR "/%1.png").arg(name);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

// One installed copy of the bundle with its own HOME, runtime folder and report file.
class InstalledProgram {
public:
    explicit InstalledProgram(StatefulZentroviaService& service)
    {
        root_.setAutoRemove(true);
        bundle_ = root_.filePath(QStringLiteral("Tovrin.app"));
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TOVRIN_BUNDLE_DIR), bundle_});
        copy.waitForFinished(60000);
        if (copy.exitCode() != 0) {
            throw std::runtime_error("cannot copy the bundle");
        }
        const QString origin = QString::fromStdString(service.http().origin());
        QJsonObject endpoints{{QStringLiteral("apiBase"), QString::fromStdString(service.baseURL())},
            {QStringLiteral("webOrigin"), origin}, {QStringLiteral("report"), reportPath()}};
        QFile file(root_.filePath(QStringLiteral("e2e-endpoints.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(endpoints).toJson());
        file.close();

        for (const char* folder : {"home", "home/.local/share", "home/.cache", "home/.config", "runtime"}) {
            QDir(root_.path()).mkpath(QString::fromLatin1(folder));
        }
        QFile::setPermissions(
            root_.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath(QStringLiteral("home/.local/share")));
        environment_.insert(QStringLiteral("XDG_CACHE_HOME"), root_.filePath(QStringLiteral("home/.cache")));
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("home/.config")));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
        environment_.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        environment_.insert(QStringLiteral("PULSE_SERVER"), audio_.serverAddress());
        environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The web engine under the sanitizers (see DESIGN.md) and as root.
        environment_.insert(QStringLiteral("ASAN_OPTIONS"),
            qEnvironmentVariable("ASAN_OPTIONS")
                + QStringLiteral(":new_delete_type_mismatch=0:detect_leaks=0:strict_string_checks=0"));
        if (::geteuid() == 0) {
            environment_.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        }
    }

    QString program() const { return bundle_ + QStringLiteral("/Contents/MacOS/Tovrin"); }
    QString reportPath() const { return root_.filePath(QStringLiteral("report.txt")); }
    QString report() const { return readText(reportPath()); }
    QString dataFolder() const { return root_.filePath(QStringLiteral("home/.local/share/com.zentrovia.Tovrin")); }

    // Starts the program with launch links; the process belongs to `parent`.
    QProcess* start(const QStringList& links = {})
    {
        auto* process = new QProcess(&owner_);
        process->setProcessEnvironment(environment_);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program(), links);
        return process;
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

private:
    QTemporaryDir root_;
    QString bundle_;
    PrivatePulseAudio audio_;
    QProcessEnvironment environment_;
    QObject owner_;
};

class WindowManager {
public:
    WindowManager()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        process_.waitForStarted(30000);
    }
    ~WindowManager()
    {
        process_.terminate();
        process_.waitForFinished(10000);
    }

private:
    QProcess process_;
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
