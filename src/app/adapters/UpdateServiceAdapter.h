#pragma once

#include "app/ports/UpdateService.h"

#include "update/service/ClientUpdateService.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

class AppRuntime;

// The update service port over the client's one ClientUpdateService, with the observer of the
// machine's wake-ups (logind's PrepareForSleep(false) on the system bus) that the port
// forwards to the service. Main thread only.
class UpdateServiceAdapter : public QObject, public UpdateService {
    Q_OBJECT
public:
    explicit UpdateServiceAdapter(std::unique_ptr<ClientUpdateService> service);

    // Listens for logind's PrepareForSleep on `bus`; false when the bus is not connected or
    // the match cannot be added (no wake check then ever happens: the schedule goes on).
    bool observeWake(const QDBusConnection& bus);

    ClientUpdateService& service() noexcept { return *service_; }

    void start() override { service_->start(); }
    void invalidateIdentity() override { service_->invalidateIdentity(); }
    void requestCheck(bool manual) override { service_->requestCheck(manual); }
    void requestDownload() override { service_->requestDownload(); }
    QCoro::Task<void> download() override { return service_->download(); }
    void dismiss() override { service_->dismiss(); }
    void handleWake() override { service_->handleWake(); }
    JSONValue snapshotJSON() const override { return service_->snapshotJSON(); }

private Q_SLOTS:
    // logind's signal: `sleeping` false once the machine has woken.
    void prepareForSleep(bool sleeping);

private:
    std::unique_ptr<ClientUpdateService> service_;
};

// What the runtime's update service is made with beyond the program's values; tests replace
// the user defaults, the bundle, the downloader, the clock, the sleep and the bus.
struct ClientUpdateConfiguration {
    // The file of the skipped versions; empty: the user defaults "com.zentrovia.Tovrin".
    QString defaultsPath;
    // None: the running bundle.
    std::optional<QString> application;
    // Empty: the package downloader.
    ClientUpdateService::DownloadPackage downloadPackage;
    // Empty: the service's own.
    ClientUpdateService::Now now;
    ClientUpdateService::Sleep sleep;
    // None: the system bus.
    std::optional<QDBusConnection> wakeBus;
};

// The factory of RuntimeServices::makeUpdateService: the one update service of the runtime,
// with the build's version, the production download hosts, a 6-hour interval, the word feed's
// check and identity (read after start-up work), the runtime's offer alert and the installer
// hand-off whose commit quits through the runtime's requestQuit(); its wake observer
// registered. The scheduler is not started.
std::function<std::unique_ptr<UpdateService>(AppRuntime&)> clientUpdateServiceFactory(
    ClientUpdateConfiguration configuration = {});

} // namespace tovrin
