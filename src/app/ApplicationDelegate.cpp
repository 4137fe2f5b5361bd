/*
 * Receives the desktop's launch events and decides, for each, whether to start the runtime and
 * reveal the main window or only pass position requests on without showing anything.
 * `launchedForPositionSync_` is set when a list of position requests alone arrives before the
 * runtime started. Every path here that starts the runtime leaves it false.
 */
#include "app/ApplicationDelegate.h"

#include "app/AppRuntime.h"
#include "app/ProtocolRouter.h"
#include "app/launch/KVTSyncPositionURLParser.h"
#include "app/launch/LaunchURL.h"

#include <QGuiApplication>

#include <algorithm>

namespace tovrin {

ApplicationDelegate::ApplicationDelegate(AppRuntime& runtime, QObject* parent)
    : QObject(parent)
    , runtime_(runtime)
{
    // The default reveal forwards to the runtime; `main()` or a test may assign another.
    revealPendingProtocolLaunch = [this] { runtime_.revealPendingProtocolLaunch(); };
}

bool ApplicationDelegate::isPositionSyncOnly(const std::vector<std::string>& urls)
{
    return !urls.empty() && std::all_of(urls.begin(), urls.end(), [](const std::string& url) {
        return KVTSyncPositionURLParser::targetsCommand(url);
    });
}

void ApplicationDelegate::applicationDidFinishLaunching(bool hasLaunchURLs)
{
    // When launched with links, `openURLs` decides what is shown; after a position-only launch,
    // nothing is revealed or started here.
    if (launchedForPositionSync_ || hasLaunchURLs) {
        return;
    }
    launchedForPositionSync_ = false;
    revealPendingProtocolLaunch();
    runtime_.start();
}

void ApplicationDelegate::openURLs(const std::vector<std::string>& urls)
{
    // Position requests go straight to `handleProtocolURL`, not through the router, and never
    // start the runtime themselves.
    if (isPositionSyncOnly(urls)) {
        if (!runtime_.hasStarted()) {
            launchedForPositionSync_ = true;
            // A single activating link in the list is enough to reveal the window.
            const bool activates = std::any_of(urls.begin(), urls.end(),
                [](const std::string& url) { return KVTSyncPositionURLParser::activatesClient(url); });
            if (activates) {
                revealPendingProtocolLaunch();
            } else if (hideMainWindow) {
                hideMainWindow();
            }
        }
        for (const auto& url : urls) {
            runtime_.handleProtocolURL(url);
        }
        return;
    }
    // Any other list, the empty one included, starts the runtime first; links of another scheme
    // are then skipped.
    if (!runtime_.hasStarted()) {
        launchedForPositionSync_ = false;
        revealPendingProtocolLaunch();
        runtime_.start();
    }
    for (const auto& url : urls) {
        if (launch::hasClientScheme(url)) {
            runtime_.router().deliver(url);
        }
    }
}

bool ApplicationDelegate::applicationShouldHandleReopen()
{
    launchedForPositionSync_ = false;
    revealPendingProtocolLaunch();
    runtime_.start();
    runtime_.router().requestOpenSettings();
    return true;
}

void ApplicationDelegate::applicationShouldTerminate()
{
    runtime_.requestQuit();
}

void ApplicationDelegate::receiveHandOff(const std::vector<std::string>& urls, const std::string& activation)
{
    if (!activation.empty()) {
        // The token of the start the user made lets the window manager raise our window now.
        const QByteArray name = QGuiApplication::platformName() == QLatin1String("wayland")
            ? QByteArrayLiteral("XDG_ACTIVATION_TOKEN")
            : QByteArrayLiteral("DESKTOP_STARTUP_ID");
        qputenv(name.constData(), QByteArray::fromStdString(activation));
    }
    if (urls.empty()) {
        applicationShouldHandleReopen();
    } else {
        openURLs(urls);
    }
}

} // namespace tovrin
