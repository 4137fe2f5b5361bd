// The main window on a real display with a recording web surface: its content before and after
// the start, when the page is made, the client settings action, the failure view's buttons, the
// presenter's launch checks; screenshots of the loading and failure views.

#include "RecordingWebSurface.h"
#include "RuntimeHarness.h"

#include "app/mainwindow/KVTMainWindowPresenter.h"
#include "app/mainwindow/KVTWebFailureView.h"
#include "app/mainwindow/ZentroviaMainWindow.h"
#include "app/mainwindow/ZentroviaPages.h"
#include "app/mainwindow/ZentroviaWebContainer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace tovrin::test {
namespace {

// A window, its presenter and the last web surface made, built on a RuntimeTest harness.
class ZentroviaMainWindowTest : public RuntimeTest {
protected:
    // Builds the harness with recordingSleep and the slowRotation settings file; the fixture keeps
    // what make returns.
    RuntimeHarness& makeRuntime()
    {
        HarnessOptions options;
        options.recordingSleep = true;
        options.settingsFile = slowRotation();
        return make(options);
    }
    // The factory stores each new surface in surface, while the window takes ownership of it. The
    // stored pointer dangles once the window drops that surface, so tests clear it before showing
    // the window again.
    void makeWindow(int pageDelay = ZentroviaMainWindow::webContainerDelay)
    {
        window = std::make_unique<ZentroviaMainWindow>(
            runtime(), presenter,
            [this](QWidget* parent) {
                auto made = std::make_unique<RecordingWebSurface>(parent);
                surface = made.get();
                return made;
            },
            nullptr, pageDelay);
    }
    // The window is destroyed first, and pending events are run, before the base tears the runtime
    // down.
    void TearDown() override
    {
        window.reset();
        settle();
        RuntimeTest::TearDown();
    }
    // The window of a started runtime whose page failed to load: its failure view shows.
    ZentroviaWebContainer* failedPage()
    {
        RuntimeHarness& h = makeRuntime();
        makeWindow();
        h.startAndSettle();
        // Returns nullptr when the page is never made, and every caller asserts on that.
        if (!waitUntil([&] { return window->webContainer() != nullptr; })) {
            return nullptr;
        }
        // Emits the surface's signals by hand: loadStarted, then loadFailed, which puts the
        // container into its failed state.
        Q_EMIT surface->loadStarted();
        Q_EMIT surface->loadFailed(-105, QStringLiteral("无法连接到澄屿服务，请检查网络后重试。"));
        return window->webContainer();
    }
    void writeScreenshot(const QString& name)
    {
        // The screenshot is written next to the test binary.
        const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
    }

    // presenter is declared before window, so the window, which is given the presenter, is
    // destroyed first.
    KVTMainWindowPresenter presenter;
    std::unique_ptr<ZentroviaMainWindow> window;
    // Not owning: the window owns the surface.
    RecordingWebSurface* surface = nullptr;
};

TEST_F(ZentroviaMainWindowTest, StaysEmptyAndHiddenUntilTheRuntimeStarts)
{
    RuntimeHarness& h = makeRuntime();
    makeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zentrovia - 澄屿"));
    EXPECT_EQ(window->minimumSize(), QSize(760, 560));
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The expected size is 1036×980, bounded by the available screen, then raised to at least
    // 760×560. For example, 1280×720 available gives 1036×720, and 700×500 available gives
    // 760×560.
    EXPECT_EQ(window->size(), QSize(1036, 980).boundedTo(available).expandedTo(QSize(760, 560)));
    EXPECT_EQ(window->content(), ZentroviaMainWindow::Content::empty);
    EXPECT_FALSE(window->isVisible());
    // Constructing the window binds it to the presenter.
    EXPECT_EQ(presenter.window(), window.get());

    h->start();
    EXPECT_TRUE(window->isVisible()) << "the start shows the window";
    // The page is made only after the window's page delay, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
    EXPECT_EQ(window->content(), ZentroviaMainWindow::Content::web);
    ASSERT_TRUE(surface);
    ASSERT_FALSE(surface->loads.empty());
    EXPECT_EQ(surface->loads.front(), ZentroviaPages::home(runtime()));
    ASSERT_TRUE(waitUntil([&] { return h.probe().initializationFinished(); }));
}

TEST_F(ZentroviaMainWindowTest, ThePageWaitsForTheFirstCardOrOneSecond)
{
    RuntimeHarness& h = makeRuntime();
    // Hold the first batch: no card is applied until it comes.
    const auto gate = service.holdNext(StatefulZentroviaService::batchPath);
    makeWindow();
    h->start();
    // Right after the start there is no page yet, so the loading view is what shows.
    EXPECT_EQ(window->content(), ZentroviaMainWindow::Content::loading) << "started, no page yet";
    writeScreenshot(QStringLiteral("mainwindow-loading.png"));
    ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }))
        << "made after a second even without a card";
    // Releases the held batch so that initialization can finish.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return h.probe().initializationFinished(); }));
}

// A tool window standing for a word window: notes whether the page existed when it painted.
class WordWindowStandIn : public QWidget {
public:
    // Holds a reference to the caller's pointer, so the window can be assigned after this widget
    // is made; the pointer is read at each paint.
    explicit WordWindowStandIn(const ZentroviaMainWindow*& window)
        : QWidget(nullptr, Qt::Tool)
        , window_(window)
    {
        resize(200, 60);
    }
    int paints = 0;
    bool pageExistedAtPaint = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        pageExistedAtPaint = window_ != nullptr && window_->webContainer() != nullptr;
    }

private:
    // The referenced pointer must outlive this widget; in the test it is declared first.
    const ZentroviaMainWindow*& window_;
};

TEST_F(ZentroviaMainWindowTest, ThePageComesAfterAWordWindowPaintedTheFirstCard)
{
    RuntimeHarness& h = makeRuntime();
    const ZentroviaMainWindow* observed = nullptr;
    WordWindowStandIn wordWindow(observed);
    wordWindow.show();
    // Waits for the first paint, so later paints can be counted against it.
    ASSERT_TRUE(waitUntil([&] { return wordWindow.paints > 0; }));

    // A page delay far beyond the test: only the word window's paint can bring the page.
    makeWindow(600000);
    observed = window.get();
    h->start();
    // A playback sync token above zero is taken as the sign that a card was applied.
    ASSERT_TRUE(waitUntil([&] { return h->playbackSyncToken() > 0; })) << "a card is applied";
    settle();
    EXPECT_EQ(window->webContainer(), nullptr) << "the card alone does not start the web engine";

    const int paintsBefore = wordWindow.paints;
    // update() schedules a repaint. The test expects that paint, and not the card alone, to bring
    // the page, and expects the page to be made after the paint ran.
    wordWindow.update();
    ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
    EXPECT_GT(wordWindow.paints, paintsBefore);
    EXPECT_FALSE(wordWindow.pageExistedAtPaint) << "the word window painted before the page was made";
    ASSERT_TRUE(waitUntil([&] { return h.probe().initializationFinished(); }));
}

TEST_F(ZentroviaMainWindowTest, TheClientSettingsActionRoutesThePage)
{
    RuntimeHarness& h = makeRuntime();
    // Before any window exists the action is not available and returns false.
    EXPECT_FALSE(h->openKVTClientSettings()) << "no window, no action";
    makeWindow();
    h.startAndSettle();
    ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
    // Cleared so that only the load caused by the route is seen.
    surface->loads.clear();
    EXPECT_TRUE(h->openKVTClientSettings());
    EXPECT_EQ(h->statusText(), QStringLiteral("已打开澄屿设置。"));
    EXPECT_EQ(window->entryURL(), ZentroviaPages::clientSettings(runtime()));
    // One route request has been made so far, so the token is 1.
    EXPECT_EQ(window->routeRequestToken(), 1);
    ASSERT_TRUE(waitUntil([&] { return !surface->loads.empty(); }));
    EXPECT_EQ(surface->loads.back(), ZentroviaPages::clientSettings(runtime()));
    window.reset();
    // Destroying the window removes the action from the runtime.
    EXPECT_FALSE(h->openKVTClientSettings()) << "the window took its action away";
}

TEST_F(ZentroviaMainWindowTest, TheFailureViewReloadsOrSwitchesBetweenHomeAndConsole)
{
    ZentroviaWebContainer* page = failedPage();
    ASSERT_NE(page, nullptr);
    ZentroviaWebContainer& container = *page;
    ASSERT_EQ(container.navigationState().kind, SettingsWebNavigationState::Kind::failed);
    EXPECT_TRUE(container.failureView().isVisible());
    EXPECT_EQ(container.failureView().secondButtonTitle(), QStringLiteral("打开兼容控制台"));
    settle();
    writeScreenshot(QStringLiteral("mainwindow-failure.png"));

    // Two buttons: the first reloads the page, the second switches between the home page and the
    // console.
    const QList<QPushButton*> buttons = container.failureView().findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    surface->loads.clear();
    buttons[0]->click(); // 重新载入
    // The state turns to loading synchronously on the click, while the load itself reaches the
    // surface later, hence the wait.
    EXPECT_EQ(container.navigationState(), SettingsWebNavigationState::loading()) << "loading at once";
    ASSERT_TRUE(waitUntil([&] { return !surface->loads.empty(); }));
    EXPECT_EQ(surface->loads.back(), ZentroviaPages::home(runtime())) << "the current page again";

    // Fails again so the failure view, and its second button, shows once more.
    Q_EMIT surface->loadFailed(-105, QStringLiteral("x"));
    buttons[1]->click(); // 打开兼容控制台
    EXPECT_EQ(container.navigationState(), SettingsWebNavigationState::loading());
    ASSERT_TRUE(waitUntil([&] { return surface->loads.back() == ZentroviaPages::console(runtime()); }));
    EXPECT_EQ(window->entryURL(), ZentroviaPages::console(runtime()));
    Q_EMIT surface->loadFailed(-105, QStringLiteral("x"));
    // After a failure on the console, the second button offers the home page instead.
    EXPECT_EQ(container.failureView().secondButtonTitle(), QStringLiteral("返回澄屿首页"));
    buttons[1]->click();
    ASSERT_TRUE(waitUntil([&] { return surface->loads.back() == ZentroviaPages::home(runtime()); }));
}

TEST_F(ZentroviaMainWindowTest, AReloadTheEngineNeverStartsEndsInTheTimeOutView)
{
    ZentroviaWebContainer* page = failedPage();
    ASSERT_NE(page, nullptr);
    ZentroviaWebContainer& container = *page;
    ASSERT_TRUE(container.failureView().isVisible());
    // Shortens the navigation timeout to 50 ms, so the timeout is reached quickly.
    container.coordinator().setNavigationTimeout(std::chrono::milliseconds(50));

    // 重新载入: the loading view at once; the engine never starts the load.
    surface->loads.clear();
    const QList<QPushButton*> buttons = container.failureView().findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // No loadStarted is emitted for this reload, so only the timeout can end it.
    buttons[0]->click();
    ASSERT_TRUE(waitUntil([&] { return !surface->loads.empty(); }));
    EXPECT_TRUE(waitUntil([&] { return container.failureView().isVisible(); }, std::chrono::seconds(10)))
        << "the loading view stays";
    EXPECT_EQ(container.failureView().message().toStdString(), "页面载入超时，请检查网络后重新载入。");
    // When the timeout is reached, the load is stopped exactly once.
    EXPECT_EQ(surface->stops, 1);
}

TEST_F(ZentroviaMainWindowTest, ClosingReleasesThePageAndShowingAgainMakesANewOne)
{
    RuntimeHarness& h = makeRuntime();
    makeWindow();
    h.startAndSettle();
    ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
    // A QPointer turns null when its object is destroyed, which is how the checks below see the
    // surface and container go.
    QPointer<RecordingWebSurface> first = surface;
    QPointer<ZentroviaWebContainer> firstContainer = window->webContainer();
    ASSERT_TRUE(first);
    // A page message is on its way to the runtime when the window closes.
    first->setURL(ZentroviaPages::home(runtime()));
    // A request sent just before the close; its reply must not reach the page made later.
    Q_EMIT first->messageReceived(QByteArrayLiteral(R"({"type":"getPlaybackState","requestId":"late"})"));

    ASSERT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->webContainer(), nullptr) << "the page ends with the window that showed it";
    EXPECT_TRUE(firstContainer.isNull());
    EXPECT_TRUE(first.isNull()) << "the surface went with its container";
    settle();
    EXPECT_EQ(window->webContainer(), nullptr) << "no page is made while the window is closed";

    // Shown again: the loading view at once, then a new page on the same entry.
    surface = nullptr;
    ASSERT_TRUE(presenter.show());
    EXPECT_EQ(window->content(), ZentroviaMainWindow::Content::loading);
    ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
    EXPECT_EQ(window->content(), ZentroviaMainWindow::Content::web);
    ASSERT_TRUE(surface);
    // The new page loads exactly once.
    ASSERT_EQ(surface->loads.size(), 1u);
    EXPECT_EQ(surface->loads.front(), ZentroviaPages::home(runtime()));
    // scriptsCalling lists the scripts that call the given function; an empty list means no reply
    // was delivered to the new page.
    EXPECT_TRUE(surface->scriptsCalling(QStringLiteral("window.__zentroviaReceiveNative(")).empty())
        << "the reply to the old page never reaches the new one";

    // A page the user routed to survives the close.
    EXPECT_TRUE(h->openKVTClientSettings());
    ASSERT_TRUE(window->close());
    ASSERT_TRUE(presenter.show());
    ASSERT_TRUE(waitUntil([&] { return window->webContainer() != nullptr; }));
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->loads.front(), ZentroviaPages::clientSettings(runtime()));
}

TEST_F(ZentroviaMainWindowTest, APageThatCannotBeMadeShowsItsReasonWithoutButtons)
{
    const QString refusal = QStringLiteral(
        "以 root 身份运行时无法显示澄屿网页。请以普通用户运行，或设置 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
    struct Case {
        const char* name;
        bool refusedBeforehand;
        QString message;
    };
    const Case cases[] = {
        {"the engine refused before the start", true, refusal},
        {"the module could not be opened", false, QStringLiteral("澄屿网页组件未能载入，请重新安装澄屿。")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case makes a new harness and ends with RuntimeTest::TearDown, so the next case
        // starts fresh.
        RuntimeHarness& h = makeRuntime();
        int made = 0;
        // The factory counts its calls and returns an empty pointer, as a module that could not be
        // opened would.
        window = std::make_unique<ZentroviaMainWindow>(runtime(), presenter, [&](QWidget*) {
            ++made;
            return std::unique_ptr<WebSurface>();
        });
        if (item.refusedBeforehand) {
            // Marked unavailable before the start, so the factory must never be called.
            window->setPageUnavailable(item.message);
        }
        h.startAndSettle();
        ASSERT_TRUE(waitUntil([&] { return window->content() == ZentroviaMainWindow::Content::unavailable; }));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(made, item.refusedBeforehand ? 0 : 1);
        EXPECT_EQ(window->webContainer(), nullptr);
        EXPECT_TRUE(window->unavailableView().isVisible());
        EXPECT_EQ(window->unavailableView().message(), item.message);
        // Every button of the unavailable view stays hidden.
        for (const QPushButton* button : window->unavailableView().findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isVisible()) << button->text().toStdString();
        }
        if (item.refusedBeforehand) {
            settle();
            writeScreenshot(QStringLiteral("mainwindow-unavailable.png"));
        }
        // Closing and showing again does not try once more.
        ASSERT_TRUE(window->close());
        ASSERT_TRUE(presenter.show());
        settle();
        EXPECT_EQ(window->content(), ZentroviaMainWindow::Content::unavailable);
        EXPECT_EQ(made, item.refusedBeforehand ? 0 : 1);
        // The window goes before the runtime, as in TearDown.
        window.reset();
        settle();
        RuntimeTest::TearDown();
    }
}

TEST(KVTMainWindowPresenterTest, ShowsCentresAndGivesUpWithoutAWindow)
{
    KVTMainWindowPresenter presenter;
    // show() fails while no window is bound.
    EXPECT_FALSE(presenter.show());

    // Without a window the launch confirmation ends after six checks.
    int asked = 0;
    bool ended = false;
    QObject::connect(&presenter, &KVTMainWindowPresenter::launchPresentationEnded, [&] { ended = true; });
    // showOnLaunch calls its callback once at once, then keeps checking until it gives up and
    // emits launchPresentationEnded.
    presenter.showOnLaunch([&] { ++asked; });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(presenter.isAwaitingLaunchPresentation());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(presenter.isAwaitingLaunchPresentation());

    // A window far outside every screen is centred when shown.
    QWidget window;
    window.resize(400, 300);
    // Far off every screen, so the window being on screen afterwards can only come from the
    // presenter centring it.
    window.move(-20000, -20000);
    presenter.bind(&window);
    EXPECT_TRUE(presenter.show());
    EXPECT_TRUE(window.isVisible());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.intersects(window.frameGeometry()));

    // A window bound while a launch waits is shown at once.
    window.hide();
    ended = false;
    // Unbound first, so showOnLaunch waits with no window; binding during that wait shows the
    // window.
    presenter.bind(nullptr);
    presenter.showOnLaunch({});
    presenter.bind(&window);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
}

} // namespace
} // namespace tovrin::test
