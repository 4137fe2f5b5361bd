#include "app/mainwindow/ZentroviaMainWindow.h"

#include "app/AppRuntime.h"
#include "app/mainwindow/KVTHomeWindowLayout.h"
#include "app/mainwindow/KVTMainWindowPresenter.h"
#include "app/mainwindow/KVTWebFailureView.h"
#include "app/mainwindow/KVTWebLoadingView.h"
#include "app/mainwindow/KVTWebPresentation.h"
#include "app/mainwindow/WebSurface.h"
#include "app/mainwindow/ZentroviaPages.h"
#include "app/mainwindow/ZentroviaWebContainer.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11FrameExtents.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>

#include <algorithm>
#include <utility>

namespace tovrin {

ZentroviaMainWindow::ZentroviaMainWindow(
    AppRuntime& runtime, KVTMainWindowPresenter& presenter, SurfaceFactory makeSurface, QWidget* parent, int pageDelay)
    : QMainWindow(parent)
    , runtime_(runtime)
    , presenter_(presenter)
    , makeSurface_(std::move(makeSurface))
    , pageDelay_(pageDelay)
    , entryURL_(ZentroviaPages::home(runtime))
{
    setWindowTitle(QStringLiteral("Zentrovia - 澄屿"));
    setMinimumSize(minimumWindowSize);
    QSize size = KVTHomeWindowLayout::defaultSize;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        size = size.boundedTo(available.size()).expandedTo(minimumWindowSize);
        resize(size);
        move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        resize(size);
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KVTWebPresentation::background());
    setPalette(palette);

    stack_ = new QStackedWidget(this);
    emptyView_ = new QWidget(stack_);
    loadingView_ = new KVTWebLoadingView(stack_);
    unavailableView_ = new KVTWebFailureView(stack_);
    unavailableView_->setButtonsShown(false);
    stack_->addWidget(emptyView_);
    stack_->addWidget(loadingView_);
    stack_->addWidget(unavailableView_);
    setCentralWidget(stack_);

    containerTimer_.setSingleShot(true);
    connect(&containerTimer_, &QTimer::timeout, this, &ZentroviaMainWindow::makeWebContainer);

    connect(&runtime_, &AppRuntime::hasStartedChanged, this, [this] {
        if (runtime_.hasStarted() && !container_ && !pageUnavailable_) {
            containerTimer_.start(pageDelay_);
        }
        updateContent();
        updateGate();
    });
    connect(&runtime_, &AppRuntime::pendingVisibleProtocolLaunchChanged, this, [this] {
        updateContent();
        updateGate();
    });
    // The first card applied after the start: the page may come once the word windows have
    // painted it. Making the page starts the web engine, which holds the event loop for a good
    // while; the first word is never kept waiting behind it.
    connect(&runtime_, &AppRuntime::playbackSyncTokenChanged, this, [this] {
        if (runtime_.hasStarted() && isVisible() && !container_ && !pageUnavailable_ && !awaitingWordPaint_) {
            awaitingWordPaint_ = true;
            QCoreApplication::instance()->installEventFilter(this);
        }
    });
    connect(&runtime_, &AppRuntime::quickCaptureRouteTokenChanged, this, &ZentroviaMainWindow::followQuickCaptureRoute);

    if (!runtime_.quickCapturePageURL().isEmpty()) {
        entryURL_ = runtime_.quickCapturePageURL();
    }
    runtime_.setOpenKVTClientSettingsAction([this] { openClientSettings(); });

    if (runtime_.hasStarted()) {
        containerTimer_.start(pageDelay_);
    }
    updateContent();
    presenter_.bind(this);
    updateGate();
}

ZentroviaMainWindow::~ZentroviaMainWindow()
{
    stopAwaitingWordPaint();
    stopAwaitingLoadingPaint();
    runtime_.setOpenKVTClientSettingsAction({});
    if (presenter_.window() == this) {
        presenter_.bind(nullptr);
    }
}

bool ZentroviaMainWindow::pagesComposeThroughOpenGL()
{
    // The web engine composes its pages through OpenGL when the application shares its OpenGL
    // contexts with it (the program sets that up before the application object) and the windows
    // are a desktop's (X11 or Wayland); other platforms (offscreen, minimal) compose every widget
    // in memory, and a widget drawn through OpenGL is not supported there.
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    const QString platform = QGuiApplication::platformName();
    return shared && shared->isValid()
        && (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")));
}

void ZentroviaMainWindow::setVisible(bool visible)
{
    if (visible && !pageSurfaceHost_ && makeSurface_ && !pageUnavailable_ && pagesComposeThroughOpenGL()) {
        pageSurfaceHost_ = new QOpenGLWidget(this);
        pageSurfaceHost_->setAttribute(Qt::WA_TransparentForMouseEvents);
        pageSurfaceHost_->hide();
    }
    QMainWindow::setVisible(visible);
}

void ZentroviaMainWindow::updateContent()
{
    Content next = Content::empty;
    if (runtime_.hasStarted()) {
        next = pageUnavailable_ ? Content::unavailable : container_ ? Content::web : Content::loading;
    } else if (runtime_.pendingVisibleProtocolLaunch()) {
        next = Content::loading;
    }
    content_ = next;
    switch (next) {
    case Content::empty:
        stack_->setCurrentWidget(emptyView_);
        break;
    case Content::loading:
        stack_->setCurrentWidget(loadingView_);
        break;
    case Content::web:
        stack_->setCurrentWidget(container_);
        break;
    case Content::unavailable:
        stack_->setCurrentWidget(unavailableView_);
        break;
    }
}

void ZentroviaMainWindow::updateGate()
{
    const bool visible = runtime_.hasStarted() || runtime_.pendingVisibleProtocolLaunch();
    const bool turnedVisible = visible && !gateVisible_;
    gateVisible_ = visible;
    if (turnedVisible) {
        presenter_.show();
    } else if (!visible && !presenter_.isAwaitingLaunchPresentation() && isVisible()) {
        hide();
    }
}

bool ZentroviaMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (awaitingLoadingPaint_ && watched == loadingView_ && event->type() == QEvent::Paint) {
        stopAwaitingLoadingPaint();
        QTimer::singleShot(0, this, [this] {
            if (runtime_.hasStarted() && isVisible()) {
                makeWebContainer();
            }
        });
    }
    if (awaitingWordPaint_ && event->type() == QEvent::Paint) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The word windows are the program's tool windows.
        if (widget != nullptr && (widget->window()->windowFlags() & Qt::Tool) == Qt::Tool) {
            stopAwaitingWordPaint();
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, [this] {
                if (runtime_.hasStarted()) {
                    makeWebContainer();
                }
            });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ZentroviaMainWindow::stopAwaitingWordPaint()
{
    if (awaitingWordPaint_) {
        awaitingWordPaint_ = false;
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void ZentroviaMainWindow::stopAwaitingLoadingPaint()
{
    if (awaitingLoadingPaint_) {
        awaitingLoadingPaint_ = false;
        loadingView_->removeEventFilter(this);
    }
}

void ZentroviaMainWindow::releasePage()
{
    containerTimer_.stop();
    stopAwaitingWordPaint();
    stopAwaitingLoadingPaint();
    if (!container_) {
        return;
    }
    // The container ends its coordinator (raising its revision, so no pending reply is
    // delivered) and then its surface, whose renderer process then exits.
    ZentroviaWebContainer* container = std::exchange(container_, nullptr);
    stack_->removeWidget(container);
    delete container;
    updateContent();
}

void ZentroviaMainWindow::setPageUnavailable(const QString& message)
{
    releasePage();
    pageUnavailable_ = true;
    unavailableView_->setMessage(message);
    updateContent();
}

void ZentroviaMainWindow::makeWebContainer()
{
    containerTimer_.stop();
    stopAwaitingWordPaint();
    stopAwaitingLoadingPaint();
    // A closed window has no page.
    if (container_ || pageUnavailable_ || !makeSurface_ || !isVisible()) {
        return;
    }
    std::unique_ptr<WebSurface> surface = makeSurface_(stack_);
    if (!surface) {
        setPageUnavailable(QStringLiteral("澄屿网页组件未能载入，请重新安装澄屿。"));
        return;
    }
    container_ = new ZentroviaWebContainer(runtime_, std::move(surface), this, entryURL_, routeRequestToken_, stack_);
    connect(container_, &ZentroviaWebContainer::entryURLChanged, this, [this](const QUrl& url) { entryURL_ = url; });
    stack_->addWidget(container_);
    updateContent();
}

void ZentroviaMainWindow::openClientSettings()
{
    entryURL_ = ZentroviaPages::clientSettings(runtime_);
    ++routeRequestToken_;
    if (container_) {
        container_->setRoute(entryURL_, routeRequestToken_);
    }
    presenter_.show();
}

void ZentroviaMainWindow::followQuickCaptureRoute()
{
    if (runtime_.quickCapturePageURL().isEmpty()) {
        return;
    }
    entryURL_ = runtime_.quickCapturePageURL();
    ++routeRequestToken_;
    if (container_) {
        container_->setRoute(entryURL_, routeRequestToken_);
    }
}

bool ZentroviaMainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        if (!frameExtents_ && X11Display::ofApplication()) {
            // Qt's frame geometry may lag behind what the window manager publishes.
            frameExtents_ = std::make_unique<X11FrameExtents>(static_cast<std::uint32_t>(winId()),
                [this] { QTimer::singleShot(0, this, &ZentroviaMainWindow::boundFrameByScreen); });
        }
        boundFrameByScreen();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        boundFrameByScreen();
        break;
    case QEvent::Hide:
        boundedFrameMargins_.reset();
        break;
    default:
        break;
    }
    return handled;
}

void ZentroviaMainWindow::boundFrameByScreen()
{
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        return;
    }
    // The window manager's frame (title bar and borders) around the window, as far as known now:
    // it becomes known only once the window manager has framed the mapped window.
    const QRect inner = geometry();
    std::optional<QMargins> published;
    if (const std::optional<X11Display> display = X11Display::ofApplication()) {
        published = X11FrameExtents::read(*display, static_cast<std::uint32_t>(winId()));
    }
    const QRect frame = published ? inner.marginsAdded(*published) : frameGeometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // Only when shown, when the frame changed, or when the window has grown larger than the screen
    // (the window manager may still carry out a resize asked for before the frame was known); the
    // user may move the window where they like.
    const QSize largest = available.size().expandedTo(minimumSize().grownBy(margins));
    const bool tooLarge = frame.width() > largest.width() || frame.height() > largest.height();
    if (boundedFrameMargins_ == margins && !tooLarge) {
        return;
    }
    boundedFrameMargins_ = margins;
    const QSize size = inner.size().boundedTo(available.size().shrunkBy(margins)).expandedTo(minimumSize());
    QRect bounded(frame.topLeft(), size.grownBy(margins));
    bounded.moveLeft(std::max(available.left(), std::min(bounded.left(), available.right() + 1 - bounded.width())));
    bounded.moveTop(std::max(available.top(), std::min(bounded.top(), available.bottom() + 1 - bounded.height())));
    const QRect target = bounded.marginsRemoved(margins);
    if (target != inner) {
        setGeometry(target);
    }
}

void ZentroviaMainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        releasePage();
    }
}

void ZentroviaMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // At the start the page is already on its way (the timer runs or a word paint is awaited).
    if (event->spontaneous() || !runtime_.hasStarted() || container_ || pageUnavailable_ || awaitingWordPaint_
        || awaitingLoadingPaint_ || containerTimer_.isActive()) {
        return;
    }
    updateContent();
    awaitingLoadingPaint_ = true;
    loadingView_->installEventFilter(this);
    loadingView_->update();
    containerTimer_.start(pageDelay_);
}

void ZentroviaMainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // The page hears the settings and the playback state again.
        runtime_.mainWindowBecameKey();
    }
}

} // namespace tovrin
