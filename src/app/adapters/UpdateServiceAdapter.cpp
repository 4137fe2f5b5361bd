/*
 * Adapts a ClientUpdateService to the update port and feeds it the machine's wake-ups from logind.
 * It also builds the factory that assembles that service from the runtime. The factory's callbacks
 * hold the runtime only through a QPointer, so an offer or a quit that arrives after the runtime
 * is destroyed is dropped. The word feed, however, is held as a raw pointer taken from the
 * runtime. Only PrepareForSleep(false), sent after resume, reaches `handleWake`; the signal sent
 * before sleeping is ignored.
 */
#include "app/adapters/UpdateServiceAdapter.h"

#include "app/AppRuntime.h"
#include "client/BuildConfiguration.h"
#include "feed/WordFeedService.h"
#include "update/ClientUpdateDownloadPolicy.h"
#include "update/service/ClientUpdateInstaller.h"

#include <QPointer>

namespace tovrin {

namespace {

// Service name, object path and interface of logind's manager on the system bus, where
// PrepareForSleep is emitted.
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");

QCoro::Task<ClientUpdateResponse> checkWithFeed(WordFeedService* feed)
{
    auto checking = feed->checkClientUpdate();
    ClientUpdateResponse response = co_await std::move(checking);
    co_return response;
}

} // namespace

UpdateServiceAdapter::UpdateServiceAdapter(std::unique_ptr<ClientUpdateService> service)
    : service_(std::move(service))
{ }

bool UpdateServiceAdapter::observeWake(const QDBusConnection& bus)
{
    if (!bus.isConnected()) {
        return false;
    }
    // `connect` is non-const on QDBusConnection, so it is called on a copy of the const reference.
    // The copy refers to the same underlying bus connection.
    QDBusConnection connection(bus);
    return connection.connect(
        logindService, logindPath, logindManager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void UpdateServiceAdapter::prepareForSleep(bool sleeping)
{
    // logind sends true just before sleep and false after resume; only the resume reaches the
    // service.
    if (!sleeping) {
        service_->handleWake();
    }
}

std::function<std::unique_ptr<UpdateService>(AppRuntime&)> clientUpdateServiceFactory(
    ClientUpdateConfiguration configuration)
{
    return [configuration = std::move(configuration)](AppRuntime& runtime) -> std::unique_ptr<UpdateService> {
        const QPointer<AppRuntime> self(&runtime);
        WordFeedService* feed = &runtime.wordFeed();

        ClientUpdateService::Configuration made;
        made.currentVersion = BuildConfiguration::appVersion();
        made.defaultsPath = configuration.defaultsPath;
        made.allowedDownloadHosts = ClientUpdateDownloadPolicy::productionHosts();
        // In seconds: 21600 = 6 × 3600, a six-hour check interval.
        made.checkInterval = 21600;
        // The service's cancel token is not passed on, so the feed's check runs to its end once
        // started.
        made.checkForUpdate = [feed](CancelToken) { return checkWithFeed(feed); };
        made.identityToken = [self] { return AppRuntime::settledClientUpdateIdentity(self); };
        made.onUpdateAvailable = [self](ClientUpdateOffer offer) {
            if (self) {
                self->presentClientUpdate(std::move(offer));
            }
        };
        // The quit callback handed to the installer checks `self` again, since the commit may come
        // after the runtime has been destroyed.
        made.prepareInstallation
            = [self, application = configuration.application](QString package, ClientUpdateOffer offer) {
                  return ClientUpdateInstaller::prepare(
                      std::move(package), std::move(offer),
                      [self] {
                          if (self) {
                              self->requestQuit();
                          }
                      },
                      application);
              };
        // Empty members stay empty here; the service treats an empty member as meaning its own
        // default.
        made.downloadPackage = configuration.downloadPackage;
        made.now = configuration.now;
        made.sleep = configuration.sleep;

        auto adapter = std::make_unique<UpdateServiceAdapter>(std::make_unique<ClientUpdateService>(std::move(made)));
        // Without a system bus (or logind) no wake check ever happens; the schedule goes on.
        adapter->observeWake(configuration.wakeBus ? *configuration.wakeBus : QDBusConnection::systemBus());
        return adapter;
    };
}

} // namespace tovrin
