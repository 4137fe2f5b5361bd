// The client settings route on the real Qt WebEngine: the route is the home page's own
// "#settings" fragment, so reaching it from the loaded home page is a navigation within the
// document, which the engine reports only as a new address. The page loaded from the fake
// service must stay shown and ready past the navigation time-out.

#include "RuntimeHarness.h"

#include "app/mainwindow/KVTMainWindowPresenter.h"
#include "app/mainwindow/KVTWebFailureView.h"
#include "app/mainwindow/SettingsWebCoordinator.h"
#include "app/mainwindow/ZentroviaMainWindow.h"
#include "app/mainwindow/ZentroviaPages.h"
#include "app/mainwindow/ZentroviaWebContainer.h"
#include "fakes/FakeZentroviaService.h"
#include "webshell/WebEngineSurface.h"

#include <QTimer>

#include <unistd.h>

namespace tovrin {

// How a failed assertion names a navigation state.
void PrintTo(const SettingsWebNavigationState& state, std::ostream* out)
{
    *out << (state.kind == SettingsWebNavigationState::Kind::loading ? "loading"
            : state.kind == SettingsWebNavigationState::Kind::ready  ? "ready"
                                                                     : "failed: ")
         << state.message.toStdString();
}

namespace test {
namespace {

using namespace std::chrono_literals;

// A shortened navigation time-out, set once the home page is shown.
constexpr std::chrono::milliseconds shortTimeout = 3s;

class WebShellSettingsRouteTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        if (::geteuid() == 0) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        HarnessOptions options;
        options.recordingSleep = true;
        options.settingsFile = slowRotation();
        RuntimeHarness& h = make(options);
        ScriptedAnswer home;
        home.contentType = "text/html; charset=utf-8";
        home.body = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div class="shell"><div id="homeView"><h1>澄屿 · 测试首页</h1></div><div id="settingsView">客户端设置</div></div>
<script>window.__loadedAt = Date.now();</script></body></html>)HTML";
        service.http().route("GET", "/list/kvt-home.html", home);
        h.startAndSettle();

        WebEngineSurface::Options surfaceOptions;
        surfaceOptions.profileName = QStringLiteral("TovrinRouteTest");
        surfaceOptions.storageFolder = profileFolder.filePath(QStringLiteral("data"));
        surfaceOptions.cacheFolder = profileFolder.filePath(QStringLiteral("cache"));
        window = std::make_unique<ZentroviaMainWindow>(runtime(), presenter, WebEngineSurface::factory(surfaceOptions));
        ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
    }

    void TearDown() override
    {
        window.reset();
        settle();
        RuntimeTest::TearDown();
    }

    ZentroviaWebContainer& container() { return *window->webContainer(); }
    bool ready() { return container().navigationState() == SettingsWebNavigationState::ready(); }

    // Runs the event loop until a precise timer of twice the time-out, started now, has fired:
    // a time-out timer started before now has fired by then.
    static void waitPastTheTimeout()
    {
        bool passed = false;
        QTimer sentinel;
        sentinel.setSingleShot(true);
        sentinel.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sentinel, &QTimer::timeout, [&] { passed = true; });
        sentinel.start(2 * shortTimeout);
        ASSERT_TRUE(waitUntil([&] { return passed; }));
        settle();
    }

    QTemporaryDir profileFolder;
    KVTMainWindowPresenter presenter;
    std::unique_ptr<ZentroviaMainWindow> window;
};

TEST_F(WebShellSettingsRouteTest, TheSettingsRouteOfTheLoadedHomePageStaysPastTheTimeout)
{
    ASSERT_TRUE(waitUntil([&] { return ready(); })) << "the home page never came to paint";
    container().coordinator().setNavigationTimeout(shortTimeout);
    const QUrl settingsRoute = ZentroviaPages::clientSettings(runtime());

    // Opened from the loaded home page: a navigation within the document.
    ASSERT_TRUE(runtime().openKVTClientSettings());
    ASSERT_TRUE(waitUntil([&] { return container().surface().url() == settingsRoute; }))
        << "the settings route was never shown";
    waitPastTheTimeout();
    EXPECT_EQ(container().navigationState(), SettingsWebNavigationState::ready());
    EXPECT_EQ(container().surface().url(), settingsRoute);
    EXPECT_TRUE(container().failureView().isHidden());
}

} // namespace
} // namespace test
} // namespace tovrin
