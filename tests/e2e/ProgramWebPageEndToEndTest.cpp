// The program's web page end to end: when the web engine is loaded (never before the first page,
// never as root with the engine's sandbox on), the tray's "打开澄屿" after a background launch,
// and the page released with the main window. The bundle's Tovrin runs as a user runs it (a copy
// with a fresh HOME, on a private X display with openbox, against the stateful fake service);
// the test process also plays the desktop's tray host on the session bus (the status notifier
// watcher and the menu's click), and reads the program's memory map and helper processes in /proc.

#include "InstalledBundle.h"
#include "fakes/PrivateDisplayEnvironment.h"
#include "fakes/PrivatePulseAudio.h"
#include "fakes/PrivateXServer.h"
#include "fakes/ProcessTree.h"
#include "fakes/StatefulZentroviaService.h"
#include "model/JSONValue.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tovrin::test {
namespace {

// The private X display and the application object come from the one PrivateDisplayEnvironment
// that this test program registers (ProgramEndToEndTest.cpp).

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// The shared objects a process has mapped, one path a line.
QString mappedFiles(qint64 pid)
{
    return readText(QStringLiteral("/proc/%1/maps").arg(pid));
}

// The desktop's tray host as the program sees it on the session bus: the status notifier
// watcher that status icons register with. It clicks a menu item of a registered icon as a
// tray host does when the user picks it (the menu's "clicked" event).
class TrayHost : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

public:
    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                       | QDBusConnection::ExportAllSignals)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~TrayHost() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return items_; }

    // The bus name of the icon that the process `pid` registered (programs of other tests may
    // share the session bus); empty while there is none.
    QString senderOf(qint64 pid) const
    {
        for (const QString& sender : senders_) {
            if (QDBusConnection::sessionBus().interface()->servicePid(sender).value() == pid) {
                return sender;
            }
        }
        return {};
    }

    // Clicks the item titled `label` in the menu of the icon that `sender` registered; false
    // when the menu has no such item.
    bool click(const QString& sender, const QString& label)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage get = QDBusMessage::createMethodCall(sender, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        const QDBusMessage menuReply = bus.call(get);
        if (menuReply.type() != QDBusMessage::ReplyMessage || menuReply.arguments().isEmpty()) {
            return false;
        }
        const QString menuPath
            = menuReply.arguments().front().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        QDBusMessage layout = QDBusMessage::createMethodCall(
            sender, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
        layout.setArguments({0, -1, QStringList()});
        const QDBusMessage layoutReply = bus.call(layout);
        if (layoutReply.type() != QDBusMessage::ReplyMessage || layoutReply.arguments().size() < 2) {
            return false;
        }
        const std::optional<int> id = findItem(layoutReply.arguments().at(1).value<QDBusArgument>(), label);
        if (!id) {
            return false;
        }
        QDBusMessage event = QDBusMessage::createMethodCall(
            sender, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        event.setArguments({*id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(0))), 0u});
        return bus.call(event).type() == QDBusMessage::ReplyMessage;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        items_.append(service);
        senders_.append(message().service());
    }
    void RegisterStatusNotifierHost(const QString&) { }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    // A layout node is (id, properties, children as variants of nodes).
    static std::optional<int> findItem(const QDBusArgument& node, const QString& label)
    {
        int id = 0;
        QVariantMap properties;
        node.beginStructure();
        node >> id >> properties;
        std::optional<int> found;
        if (properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('&')) == label) {
            found = id;
        }
        node.beginArray();
        while (!node.atEnd()) {
            QDBusVariant child;
            node >> child;
            if (!found) {
                found = findItem(child.variant().value<QDBusArgument>(), label);
            }
        }
        node.endArray();
        node.endStructure();
        return found;
    }

    QStringList items_;
    QStringList senders_;
};

// The main window's home page: asks for "ready" through the page bridge and posts the reply to
// "/e2e/page-report".
const char* const webPageHome = R"HTML(<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font-family:"Noto Sans CJK SC",sans-serif;background:#eef4ee;color:#1f3b30}
#homeView{padding:36px 44px}h1{font-size:34px}</style></head><body>
<div class="shell"><div id="homeView"><h1>澄屿 · 网页端到端测试</h1><p id="ready">等待回复…</p></div></div>
<script>
window.zentroviaNative.addEventListener('message',function(event){
  var reply=event.data;
  if(!reply||reply.requestId!=='web-ready'){return;}
  document.getElementById('ready').textContent='ready: '+reply.payload.ok;
  var report=new XMLHttpRequest();
  report.open('POST','/e2e/page-report');
  report.setRequestHeader('Content-Type','application/json');
  report.send(JSON.stringify(reply));
});
window.zentroviaNative.postMessage({type:'ready',requestId:'web-ready'});
</script></body></html>)HTML";

// The installed bundle with the engine's sandbox as the test sets it.
class InstalledBundleWithSandbox : public InstalledBundle {
public:
    // `sandboxOff`: QTWEBENGINE_DISABLE_SANDBOX=1 in the program's environment (never otherwise,
    // whatever the test's own environment holds).
    InstalledBundleWithSandbox(StatefulZentroviaService& service, bool sandboxOff)
        : InstalledBundle(service)
    {
        environment().remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        if (sandboxOff) {
            environment().insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        } else {
            environment().remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        }
    }
};

// The web engine's libraries and the web shell module in a memory map.
bool mapsWebEngine(const QString& maps)
{
    return maps.contains(QStringLiteral("libQt6WebEngineCore")) || maps.contains(QStringLiteral("libQt6Qml"))
        || maps.contains(QStringLiteral("libQt6Quick")) || maps.contains(QStringLiteral("libTovrinWebShell"));
}

void terminateCleanly(QProcess* program)
{
    program->terminate();
    ASSERT_TRUE(waitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

TEST(ProgramWebPage, AsRootWithTheEngineSandboxOnTheProgramRunsWithoutItsPage)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root meets the engine's sandbox refusal";
    }
    WindowManager windowManager;
    StatefulZentroviaService service;
    InstalledBundleWithSandbox installed(service, false);

    QProcess* program = installed.start();
    ASSERT_TRUE(program->waitForStarted(30000));
    ASSERT_TRUE(waitFor([&] {
        return installed.report().contains(QStringLiteral("first-word ")) || program->state() == QProcess::NotRunning;
    })) << installed.report().toStdString();
    ASSERT_EQ(program->state(), QProcess::Running);
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().size() == 1; }));
    // Longer than the page ever waits after the first word.
    pause(3000);
    ASSERT_EQ(program->state(), QProcess::Running) << "the program outlives the engine it did not start";
    EXPECT_FALSE(mapsWebEngine(mappedFiles(program->processId())));
    EXPECT_TRUE(descendantsWith(program->processId(), "QtWebEngineProcess").empty());
    EXPECT_TRUE(service.http().requests(homePagePath).empty()) << "no page was loaded";
    saveScreenshot(QStringLiteral("e2e-root-without-page"));
    // The words go on.
    ASSERT_TRUE(waitFor([&] { return installed.report().count(QStringLiteral("card ")) >= 1; }));
    terminateCleanly(program);
}

TEST(ProgramWebPage, ABackgroundLaunchLoadsNoEngineAndTheTrayOpensTheProgramAndItsPageEndsWithTheWindow)
{
    TrayHost tray;
    ASSERT_TRUE(tray.start()) << "the session bus has a tray host already";
    WindowManager windowManager;
    StatefulZentroviaService service;
    ScriptedAnswer page;
    page.body = webPageHome;
    page.contentType = "text/html; charset=utf-8";
    service.http().route("GET", homePagePath, page);
    service.http().route("POST", pageReportPath, ScriptedAnswer{});
    InstalledBundleWithSandbox installed(service, ::geteuid() == 0);

    // A position request without "activate": only the tray icon shows.
    QProcess* program = installed.start(
        {QStringLiteral("zentrovia://kvt/sync-position?v=1&request_id=3f2c1b0a-9e8d-4c7b-8a69-584736251001")});
    ASSERT_TRUE(program->waitForStarted(30000));
    QString icon;
    ASSERT_TRUE(waitFor([&] {
        icon = tray.senderOf(program->processId());
        return !icon.isEmpty() || program->state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(program->state(), QProcess::Running);
    pause(3000);
    EXPECT_TRUE(visibleMainWindows().isEmpty());
    EXPECT_FALSE(installed.report().contains(QStringLiteral("first-word "))) << "the runtime has not started";
    const QString backgroundMaps = mappedFiles(program->processId());
    ASSERT_FALSE(backgroundMaps.isEmpty());
    EXPECT_TRUE(backgroundMaps.contains(QStringLiteral("libQt6Widgets")));
    EXPECT_FALSE(mapsWebEngine(backgroundMaps)) << "nothing of the web engine before the first page";

    // The tray's "打开澄屿" opens the program as a reopen would: the words start, the window
    // shows the page.
    ASSERT_TRUE(tray.click(icon, QStringLiteral("打开澄屿")));
    ASSERT_TRUE(waitFor([&] { return installed.report().contains(QStringLiteral("first-word ")); }))
        << installed.report().toStdString();
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return service.http().requests(pageReportPath).size() == 1; }))
        << "the page was never answered";
    const auto reply = JSONValue::tryParse(service.http().requests(pageReportPath).front().body);
    ASSERT_TRUE(reply);
    ASSERT_NE(reply->find("payload"), nullptr);
    EXPECT_EQ(reply->find("payload")->find("ok")->asBool(), std::optional<bool>(true)) << reply->dump();
    EXPECT_TRUE(mappedFiles(program->processId()).contains(QStringLiteral("libTovrinWebShell")));
    EXPECT_TRUE(mappedFiles(program->processId()).contains(QStringLiteral("libQt6WebEngineCore")));
    ASSERT_FALSE(descendantsWith(program->processId(), "--type=renderer").empty());
    pause(1500);
    saveScreenshot(QStringLiteral("e2e-tray-opened"));

    // Closing the main window ends its page and the page's renderer; the tray brings a new page.
    QProcess activate;
    activate.start(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), visibleMainWindows().front()});
    activate.waitForFinished(30000);
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return descendantsWith(program->processId(), "--type=renderer").empty(); }))
        << "the renderer outlived the closed window";
    ASSERT_EQ(program->state(), QProcess::Running);
    ASSERT_TRUE(tray.click(icon, QStringLiteral("打开澄屿")));
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return service.http().requests(pageReportPath).size() == 2; }))
        << "the new page was never answered";
    EXPECT_EQ(installed.report().count(QStringLiteral("first-word ")), 1) << "the runtime started once";

    terminateCleanly(program);
}

} // namespace
} // namespace tovrin::test

#include "ProgramWebPageEndToEndTest.moc"
