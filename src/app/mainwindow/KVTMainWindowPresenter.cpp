/*
 * Keeps a weak pointer to the main window and brings it on screen, and after a launch confirms, on
 * a single-shot timer that re-arms itself, that the window really is in front. `show` does the
 * moving, restoring, raising and activating. `showOnLaunch` sets the waiting flag and starts the
 * checks. `bind` shows a window made while that flag is set. `runLaunchCheck` either presents a
 * bound window once more or counts tries while none is bound. `endLaunchPresentation` clears the
 * shared flag and counter and signals the end.
 */
#include "app/mainwindow/KVTMainWindowPresenter.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11WindowOcclusion.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace tovrin {

namespace {

// Whether the window can be seen: Qt has it exposed and, on X11, the window manager neither
// hides it nor lets other windows cover the whole of it.
bool isUnobscured(QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    if (!handle || !handle->isExposed()) {
        return false;
    }
    // When no X11 display is available, Qt's exposure alone decides, so the window counts as
    // unobscured.
    if (const std::optional<X11Display> display = X11Display::ofApplication()) {
        return !X11WindowOcclusion::isObscured(*display, static_cast<std::uint32_t>(window.winId()));
    }
    return true;
}

} // namespace

KVTMainWindowPresenter::KVTMainWindowPresenter(QObject* parent)
    : QObject(parent)
{
    // Single-shot: each check re-arms the timer only when it needs another try, so stopping needs
    // nothing beyond not restarting.
    launchCheck_.setSingleShot(true);
    launchCheck_.setInterval(launchCheckInterval);
    connect(&launchCheck_, &QTimer::timeout, this, &KVTMainWindowPresenter::runLaunchCheck);
}

void KVTMainWindowPresenter::bind(QWidget* window)
{
    window_ = window;
    // A window made after `showOnLaunch` called `openWindow` is shown here; the running timer's
    // next check then confirms it.
    if (window_ && isAwaitingLaunchPresentation_) {
        show();
    }
}

bool KVTMainWindowPresenter::show()
{
    if (!window_) {
        return false;
    }
    const QRect frame = window_->frameGeometry();
    bool onScreen = false;
    // Partial overlap counts: a 1000-wide frame at x = -2000 misses a 0..1920 screen and is
    // re-centred on the primary screen with its size kept.
    for (QScreen* screen : QGuiApplication::screens()) {
        onScreen = onScreen || screen->availableGeometry().intersects(frame);
    }
    if (!onScreen) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            QRect centred = frame;
            centred.moveCenter(primary->availableGeometry().center());
            window_->move(centred.topLeft());
        }
    }
    // `showNormal` restores a minimised or maximised window before it is raised and activated.
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
    return true;
}

void KVTMainWindowPresenter::showOnLaunch(std::function<void()> openWindow)
{
    // A second launch restarts the confirmation with a fresh count of checks.
    launchCheck_.stop();
    launchAttempts_ = 0;
    isAwaitingLaunchPresentation_ = true;
    if (!show() && openWindow) {
        openWindow();
    }
    // The timer starts even when `show` succeeded, so the first check comes one interval later.
    launchCheck_.start();
}

void KVTMainWindowPresenter::runLaunchCheck()
{
    if (window_) {
        // Any one failed condition triggers one more `show`. In both cases a bound window ends the
        // confirmation at this first check.
        const bool onScreen = window_->isVisible() && !window_->isMinimized() && window_->isActiveWindow()
            && QGuiApplication::applicationState() == Qt::ApplicationActive && isUnobscured(*window_);
        if (!onScreen) {
            show();
        }
        endLaunchPresentation();
        return;
    }
    // With no window, checks run at 500, 1000 … ms; the sixth raises the count to 6 and gives up
    // about 3 s after the launch.
    ++launchAttempts_;
    if (launchAttempts_ >= maxLaunchChecks) {
        endLaunchPresentation();
        return;
    }
    launchCheck_.start();
}

void KVTMainWindowPresenter::endLaunchPresentation()
{
    // The flag is cleared before the signal, so listeners already read
    // `isAwaitingLaunchPresentation` as false.
    isAwaitingLaunchPresentation_ = false;
    launchAttempts_ = 0;
    Q_EMIT launchPresentationEnded();
}

} // namespace tovrin
