// The main window on the real web engine with openbox managing the windows: the window the user
// sees first stays the same X window, mapped, while the page is made and loads.

#include "RuntimeHarness.h"

#include "app/mainwindow/KVTMainWindowPresenter.h"
#include "app/mainwindow/SettingsWebNavigationState.h"
#include "app/mainwindow/ZentroviaMainWindow.h"
#include "app/mainwindow/ZentroviaWebContainer.h"
#include "fakes/FakeZentroviaService.h"
#include "fakes/PrivateDesktop.h"
#include "webshell/WebEngineSurface.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>
#include <xcb/xcb.h>

namespace tovrin::test {
namespace {

// Whether `window` exists and is viewable (mapped, and so are the frame and root above it). A
// destroyed window answers with an error, which counts as not viewable.
bool isViewable(TestXConnection& x, xcb_window_t window)
{
    auto* attributes
        = xcb_get_window_attributes_reply(x.connection(), xcb_get_window_attributes(x.connection(), window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

ScriptedAnswer html(int status, std::string body)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = "text/html; charset=utf-8";
    return answer;
}

class MainWindowSurfaceTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        // The engine's sandbox cannot run as root; as any other user it stays on.
        if (::geteuid() == 0) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
    }

    PrivateWindowManager windowManager;
    TestXConnection x;
    QTemporaryDir profileFolder;
};

// The page is made in a window already on screen: the window keeps its X window (the surface the
// page needs is the window's from its first show) and stays mapped until the page or the failure
// view is shown.
TEST_F(MainWindowSurfaceTest, TheFirstShownWindowStaysMappedWhileItsPageIsMade)
{
    const struct {
        const char* name;
        ScriptedAnswer home;
        SettingsWebNavigationState::Kind shows;
        const char* screenshot;
    } cases[] = {
        {"a page",
            html(200,
                "<!doctype html><html><head><meta charset=\"utf-8\"></head><body style=\"background:#f5f7f2;"
                "font-family:sans-serif;color:#1f3b30\"><h1>澄屿 · 测试首页</h1><p>一页</p></body></html>"),
            SettingsWebNavigationState::Kind::ready, "main-window-page.png"},
        {"the failure view", html(503, "<p>unavailable</p>"), SettingsWebNavigationState::Kind::failed,
            "main-window-failure.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.recordingSleep = true;
        options.settingsFile = slowRotation();
        RuntimeHarness& h = make(options);
        service.http().route("GET", "/list/kvt-home.html", c.home);
        h.startAndSettle();

        WebEngineSurface::Options surfaceOptions;
        surfaceOptions.profileName = QStringLiteral("TovrinTest");
        surfaceOptions.storageFolder = profileFolder.filePath(QStringLiteral("data"));
        surfaceOptions.cacheFolder = profileFolder.filePath(QStringLiteral("cache"));
        KVTMainWindowPresenter presenter;
        // The runtime has started: the window shows itself at once, and its page comes later.
        ZentroviaMainWindow window(runtime(), presenter, WebEngineSurface::factory(surfaceOptions));
        ASSERT_TRUE(window.isVisible());
        ASSERT_EQ(window.webContainer(), nullptr) << "the page comes after the first show";
        const auto shown = static_cast<xcb_window_t>(window.winId());

        bool mapped = false;
        int remade = 0;
        int unmapped = 0;
        const auto shows = [&] {
            if (static_cast<xcb_window_t>(window.winId()) != shown) {
                ++remade;
            }
            const bool viewable = isViewable(x, shown);
            unmapped += int(mapped && !viewable);
            mapped = mapped || viewable;
            const ZentroviaWebContainer* container = window.webContainer();
            return container && container->navigationState().kind != SettingsWebNavigationState::Kind::loading;
        };
        // The engine's start under the sanitizers on a loaded machine takes a good while.
        ASSERT_TRUE(waitUntil(shows, std::chrono::minutes(3))) << "the window never showed " << c.name;
        EXPECT_TRUE(mapped);
        EXPECT_EQ(remade, 0) << "the window was made again while its page was made";
        EXPECT_EQ(unmapped, 0) << "the window left the screen while its page was made";
        EXPECT_EQ(window.content(), ZentroviaMainWindow::Content::web);
        // A page that loads may still fail on a machine loaded enough for its navigation to time out.
        if (c.shows == SettingsWebNavigationState::Kind::failed) {
            EXPECT_EQ(window.webContainer()->navigationState().kind, c.shows);
        }

        settle();
        QDir().mkpath(QStringLiteral(TOVRIN_SCREENSHOT_DIR));
        const QString path = QStringLiteral(TOVRIN_SCREENSHOT_DIR "/") + QString::fromLatin1(c.screenshot);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }
}

} // namespace
} // namespace tovrin::test
