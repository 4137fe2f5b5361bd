#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tovrin {

// Finds, shows and raises the main window, and confirms that a launch really put it on screen.
// The runtime holds it (its slot in `RuntimeServices`); the main window binds itself when it is
// made. Main thread only.
//
// Public interface (stable): `bind`, `window`, `show`, `showOnLaunch`,
// `isAwaitingLaunchPresentation`, `launchCheckInterval`, `maxLaunchChecks`.
class KVTMainWindowPresenter : public QObject {
    Q_OBJECT

public:
    // Between two launch checks, and how many checks a launch makes at most while no window is
    // bound (the sixth check ends it).
    static constexpr int launchCheckInterval = 500;
    static constexpr int maxLaunchChecks = 6;

    explicit KVTMainWindowPresenter(QObject* parent = nullptr);

    // Binds the main window (held weakly; none unbinds). When a launch presentation waits,
    // the window is shown at once.
    void bind(QWidget* window);
    // The bound window, or none.
    QWidget* window() const { return window_; }

    // Shows the bound window normally (restored when minimised), centred on the primary
    // screen when it lies outside every screen's available area, raised and activated. False
    // when no window is bound.
    bool show();
    // A launch that wants the main window: cancels a running confirmation, shows the window
    // (or calls `openWindow` when none is bound) and checks every `launchCheckInterval` ms
    // that it is on screen: visible, not minimised, active and not obscured (exposed, not hidden
    // by the window manager, not covered whole by the windows stacked above it). A bound window
    // that is not is presented once more; without a window the checks give up after `maxLaunchChecks`.
    void showOnLaunch(std::function<void()> openWindow);
    // Whether a launch presentation is still being confirmed.
    bool isAwaitingLaunchPresentation() const noexcept { return isAwaitingLaunchPresentation_; }

Q_SIGNALS:
    // The launch confirmation ended (on screen, presented again, or given up).
    void launchPresentationEnded();

private:
    void runLaunchCheck();
    void endLaunchPresentation();

    QPointer<QWidget> window_;
    bool isAwaitingLaunchPresentation_ = false;
    QTimer launchCheck_;
    int launchAttempts_ = 0;
};

} // namespace tovrin
