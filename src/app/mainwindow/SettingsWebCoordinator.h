#pragma once

#include "app/mainwindow/SettingsWebNavigationState.h"
#include "model/JSONValue.h"
#include "model/WebBridgeRequest.h"
#include "model/WebBridgeResponse.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tovrin {

class AppRuntime;
class WebSurface;

// Everything the main window's web view does between the runtime and the hosted page, written
// against the abstract `WebSurface`: it accepts page messages only while the main frame shows
// a page of the runtime's web origin, hands each to the runtime's bridge and delivers the reply
// unless the page navigated meanwhile (navigation revision); it pushes the client settings,
// window visibility and playback state when the runtime's tokens change (one coalesced update
// pass per event-loop turn); it keeps navigation on the web origin (other web links open in the
// browser); it reports loading, ready or failed; and it fits the window to the home page once,
// after a successful home-data reply that the page's receiver took without throwing (measured
// in the relay's world, which shares the page's document).
// Main thread only. The surface and the window must outlive the coordinator.
class SettingsWebCoordinator : public QObject {
    Q_OBJECT

public:
    // What the main window's container decides: the page to show, its route counter (a change
    // loads `entryURL` again) and its retry counter (a change reloads the current page).
    struct Inputs {
        QUrl entryURL;
        qint64 routeRequestToken = 0;
        qint64 retryToken = 0;

        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    // A page message larger than this (JSON text) is dropped unread.
    static constexpr qsizetype maxMessageBytes = 1024 * 1024;
    // A page load that has not come to paint by then (counted from its request, and again from
    // the engine's load start) is stopped and reported as failed, a load the engine never
    // starts included. A move to another fragment of the document shown has none.
    static constexpr std::chrono::milliseconds defaultNavigationTimeout{60000};

    // Installs the navigation policy on the surface, listens to the surface and the runtime,
    // and loads `inputs.entryURL`. `window` is the top-level window the home fit resizes (none:
    // no fit).
    SettingsWebCoordinator(
        AppRuntime& runtime, WebSurface& surface, QWidget* window, Inputs inputs, QObject* parent = nullptr);
    // Drops every reply and script answer still pending and removes the navigation policy.
    ~SettingsWebCoordinator() override;

    // New values from the container; applied in the next update pass.
    void setInputs(Inputs inputs);

    // Whether an address lies on the runtime's web origin (the one origin rule).
    bool isAllowed(const QUrl& url) const;

    // The current navigation state, as last reported.
    const SettingsWebNavigationState& navigationState() const noexcept { return state_; }
    // Raised on every navigation start, failure, renderer end and at destruction.
    std::uint64_t navigationRevision() const noexcept { return navigationRevision_; }
    // The client settings schema the page asked for last (8 after every navigation start).
    std::int64_t settingsSchemaVersion() const noexcept { return settingsSchemaVersion_; }
    // Whether the one home fit of this coordinator happened.
    bool initialHomeFitRequested() const noexcept { return initialHomeFitRequested_; }
    // For tests: a shorter navigation time-out.
    void setNavigationTimeout(std::chrono::milliseconds timeout) { navigationTimeout_ = timeout; }

Q_SIGNALS:
    // The page's navigation state changed (or was reported again).
    void navigationStateChanged(const tovrin::SettingsWebNavigationState& state);
    // The home fit set the window's frame to this rectangle.
    void homeFitApplied(const QRect& frame);

private:
    // The navigation policy: addresses of the web origin load; a clicked link to another
    // http or https address opens in the browser; everything else is cancelled.
    bool decideNavigation(const QUrl& url, bool isMainFrame, bool isUserLinkClick);
    void scheduleUpdatePass();
    void runUpdatePass();
    void loadEntry(const QUrl& url);
    void reloadCurrent();
    // Asks the surface to load `url` and starts the time-out, unless the load only moves to
    // another fragment of the document shown (then a load still pending keeps its own).
    void requestLoad(const QUrl& url);
    void handleMessage(const QByteArray& json);
    void deliver(const WebBridgeResponse& reply, bool fitInitialHome);
    void handleLoadStarted();
    void handleLoadFinished(bool ok);
    void handleLoadFailed(int code, const QString& text);
    void handleRendererEnded();
    void handleIsolatedResult(const QString& tag, const QByteArray& json);
    void handleNavigationTimeout();
    void applyHomeFit(const JSONValue& result);
    void report(SettingsWebNavigationState state);
    void sendClientSettingsSnapshot();
    void sendWindowVisibilitySnapshot();
    void sendPlaybackSnapshot();
    // The tag of an isolated script of this kind under the current revision.
    QString tagged(const char* kind) const;

    static QCoro::Task<void> dispatch(QPointer<SettingsWebCoordinator> self, QPointer<AppRuntime> runtime,
        WebBridgeRequest request, std::uint64_t revision);

    AppRuntime& runtime_;
    WebSurface& surface_;
    QPointer<QWidget> window_;
    // The values last applied by an update pass.
    Inputs inputs_;
    Inputs pendingInputs_;
    qint64 reloadToken_ = 0;
    qint64 settingsSyncToken_ = 0;
    qint64 playbackSyncToken_ = 0;
    bool updatePassPosted_ = false;

    SettingsWebNavigationState state_ = SettingsWebNavigationState::loading();
    std::uint64_t navigationRevision_ = 0;
    std::int64_t settingsSchemaVersion_ = 8;
    std::optional<JSONValue> lastWindowVisibility_;
    bool initialHomeFitRequested_ = false;
    QTimer navigationTimer_;
    std::chrono::milliseconds navigationTimeout_ = defaultNavigationTimeout;
};

} // namespace tovrin
