#pragma once

#include "app/mainwindow/SettingsWebCoordinator.h"
#include "app/mainwindow/SettingsWebNavigationState.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;

namespace tovrin {

class AppRuntime;
class KVTWebFailureView;
class KVTWebLoadingView;
class WebSurface;

// The hosted page with its overlays: the web surface and its coordinator, the loading view
// while the page loads, nothing once it is ready, the failure view when it failed. The page
// takes pointer input only while ready. Made by the main window; main thread only.
class ZentroviaWebContainer : public QWidget {
    Q_OBJECT

public:
    // Makes the surface, the coordinator (which loads `entryURL` at once) and the overlays.
    // `window` is the top-level window the home fit resizes.
    ZentroviaWebContainer(AppRuntime& runtime, std::unique_ptr<WebSurface> surface, QWidget* window, QUrl entryURL,
        qint64 routeRequestToken, QWidget* parent = nullptr);
    ~ZentroviaWebContainer() override;

    // The main window's page and route counter changed (the client settings action, the
    // quick-capture route).
    void setRoute(const QUrl& entryURL, qint64 routeRequestToken);

    const QUrl& entryURL() const noexcept { return entryURL_; }
    const SettingsWebNavigationState& navigationState() const noexcept { return navigationState_; }
    SettingsWebCoordinator& coordinator() noexcept { return *coordinator_; }
    WebSurface& surface() noexcept { return *surface_; }
    KVTWebFailureView& failureView() noexcept { return *failureView_; }

    // The failure view's buttons: the loading view at once, then the current page reloaded or
    // the other of home page and compatibility console loaded.
    void retry();
    void switchPage();

Q_SIGNALS:
    // The failure view's second button changed the page.
    void entryURLChanged(const QUrl& entryURL);

private:
    void showState(const SettingsWebNavigationState& state);
    void pushInputs();

    AppRuntime& runtime_;
    std::unique_ptr<WebSurface> surface_;
    std::unique_ptr<SettingsWebCoordinator> coordinator_;
    QStackedLayout* layers_ = nullptr;
    KVTWebLoadingView* loadingView_ = nullptr;
    KVTWebFailureView* failureView_ = nullptr;
    QUrl entryURL_;
    qint64 routeRequestToken_ = 0;
    qint64 retryToken_ = 0;
    SettingsWebNavigationState navigationState_ = SettingsWebNavigationState::loading();
};

} // namespace tovrin
