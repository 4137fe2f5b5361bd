#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;

namespace tovrin {

class AppRuntime;
class KVTMainWindowPresenter;
class KVTWebFailureView;
class KVTWebLoadingView;
class WebSurface;
class ZentroviaWebContainer;
class X11FrameExtents;

// The main window "Zentrovia - 澄屿": the hosted service pages once the runtime has started,
// the loading view while a visible launch waits for the start, and nothing otherwise. It binds
// itself to the presenter, stays hidden unless the runtime started, a visible launch waits or
// a launch presentation is awaited, installs the runtime's client-settings action and follows
// the quick-capture route. The web page is made once a word window has painted the first card
// applied, or one second after the runtime started, whichever comes first, so the first word
// never waits for the web engine. The page lives as long as the window shows it: closing the
// window ends the web container (its surface, coordinator and every pending reply with it), and
// showing the window again makes a new one once the loading view has painted (or after
// `webContainerDelay` at the latest). Main thread only; the runtime and the presenter must
// outlive it.
//
// Public interface (stable): the constructor, `SurfaceFactory`, `minimumWindowSize`,
// `entryURL`, `routeRequestToken`, `content`, `webContainer`, `webContainerDelay`,
// `setPageUnavailable`, `unavailableView`.
//
// Composition in the program (Qt::AA_ShareOpenGLContexts set before the application object):
//   auto presenter = std::make_shared<KVTMainWindowPresenter>();
//   services.mainWindowPresenter = presenter;            // the runtime's slot
//   AppRuntime runtime(environment, std::move(services), router);
//   ZentroviaMainWindow window(runtime, *presenter, WebShellModule::factory(
//       WebShellModule::pathIn(bundleFolder), WebShellModule::options(runtime.environment())));
//   runtime.installOpenSettingsAction([presenter] { presenter->show(); });
class ZentroviaMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Makes the web surface the page is shown in, as a child of `parent` (the program passes
    // the web engine's; tests a fake). Null when no surface can be made: the window then shows
    // the failure view without buttons.
    using SurfaceFactory = std::function<std::unique_ptr<WebSurface>(QWidget* parent)>;

    // What the window shows: `unavailable` is the failure view without buttons, in place of a
    // page that cannot be made.
    enum class Content { empty, loading, web, unavailable };

    static constexpr QSize minimumWindowSize{760, 560};
    // After the runtime started, the web page is made at the latest after this many ms.
    static constexpr int webContainerDelay = 1000;

    // Sized 1036 x 980 (clamped to the screen's available area), not shown: the gate decides.
    // Once shown, and whenever the window manager's frame around it changes, the whole frame is
    // kept inside the screen's available area: the window shrinks by what the frame adds (never
    // below its minimum size) and moves inside.
    // `pageDelay` is the latest the page is made after the start, in ms.
    ZentroviaMainWindow(AppRuntime& runtime, KVTMainWindowPresenter& presenter, SurfaceFactory makeSurface,
        QWidget* parent = nullptr, int pageDelay = webContainerDelay);
    // Removes the client-settings action from the runtime.
    ~ZentroviaMainWindow() override;

    // The page the web container shows (the home page at first).
    const QUrl& entryURL() const noexcept { return entryURL_; }
    // Raised by the client-settings action and the quick-capture route.
    qint64 routeRequestToken() const noexcept { return routeRequestToken_; }
    Content content() const noexcept { return content_; }
    // The web container, once made.
    ZentroviaWebContainer* webContainer() const noexcept { return container_; }
    // The failure view shown in place of the page when none can be made.
    KVTWebFailureView& unavailableView() const noexcept { return *unavailableView_; }

    // No page is ever made: wherever the page would show, the window shows the failure view
    // with `message` and no buttons (a reload could only fail again). Ends a page already made.
    void setPageUnavailable(const QString& message);

    // Before the window's first show, gives it the surface its page needs (see `pageSurfaceHost_`):
    // from its first show until it is closed for good, it stays the same X window.
    void setVisible(bool visible) override;

protected:
    void changeEvent(QEvent* event) override;
    // Shows, moves and resizes bound the frame (see the constructor).
    bool event(QEvent* event) override;
    // Closing the window releases the page.
    void closeEvent(QCloseEvent* event) override;
    // Showing the window again after its page was released makes a new one.
    void showEvent(QShowEvent* event) override;
    // Watches the application's paints while the page waits for the word windows' first one.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the web view composes its pages through OpenGL here (the window then needs an
    // OpenGL surface).
    static bool pagesComposeThroughOpenGL();
    void updateContent();
    void updateGate();
    void makeWebContainer();
    void stopAwaitingWordPaint();
    void stopAwaitingLoadingPaint();
    void releasePage();
    void openClientSettings();
    void followQuickCaptureRoute();
    // Fits the frame into the available area of the window's screen, once per shown frame size and
    // whenever the frame has grown larger than that area.
    void boundFrameByScreen();

    AppRuntime& runtime_;
    KVTMainWindowPresenter& presenter_;
    SurfaceFactory makeSurface_;
    QStackedWidget* stack_ = nullptr;
    QWidget* emptyView_ = nullptr;
    KVTWebLoadingView* loadingView_ = nullptr;
    KVTWebFailureView* unavailableView_ = nullptr;
    ZentroviaWebContainer* container_ = nullptr;
    bool pageUnavailable_ = false;
    QTimer containerTimer_;
    const int pageDelay_;
    QUrl entryURL_;
    qint64 routeRequestToken_ = 0;
    Content content_ = Content::empty;
    bool gateVisible_ = false;
    // A card was applied; the page comes after the next paint of a word window.
    bool awaitingWordPaint_ = false;
    // The frame's margins the window was last bounded with while shown; none after a hide.
    std::optional<QMargins> boundedFrameMargins_;
    // Watches the window manager's frame on X11, from the first show on.
    std::unique_ptr<X11FrameExtents> frameExtents_;
    // The window was shown again without a page; the page comes after the loading view's paint.
    bool awaitingLoadingPaint_ = false;
    // A hidden child drawn through OpenGL, made just before the first show of a window that may
    // show a page: the web view composes its page through OpenGL, and a window shown without such
    // a child is shown on a raster surface, which Qt replaces with a new X window (unmapping the
    // window for a good while) when the web view is added. None in a window never shown, so a
    // start that never shows the window draws nothing through OpenGL.
    QWidget* pageSurfaceHost_ = nullptr;
};

} // namespace tovrin
