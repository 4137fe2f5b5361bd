// The update test client: a small program that stands in for Contents/MacOS/Tovrin in the
// bundles of the end-to-end update tests. See CMakeLists.txt beside it.

#include "client/ZentroviaAPIClient.h"
#include "installation/BundleInformation.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/ProcessTable.h"
#include "support/CancelToken.h"
#include "support/DownloadSessionSettings.h"
#include "update/ClientUpdateDownloadPolicy.h"
#include "update/ClientUpdateState.h"
#include "update/service/ClientUpdateInstaller.h"
#include "update/service/ClientUpdatePackageDownloader.h"
#include "update/service/ClientUpdateService.h"
#include "updater/testbundle/TestClientSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkProxy>
#include <QObject>
#include <QSslCertificate>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace tovrin;

// A door a task waits at until it is opened (once, for every waiter).
class Door : public QObject {
    Q_OBJECT
public:
    // Opens the door.
    void open()
    {
        if (!open_) {
            open_ = true;
            Q_EMIT opened();
        }
    }
    // Returns once the door is open.
    QCoro::Task<void> wait()
    {
        if (!open_) {
            // A named awaiter: g++ 12 may destroy a temporary in a co_await twice.
            auto opening = qCoro(this, &Door::opened);
            co_await std::move(opening);
        }
    }

Q_SIGNALS:
    void opened();

private:
    bool open_ = false;
};

void report(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The scheduler's pause: opens `firstPause` (its first pass has ended) and lasts until the
// token is cancelled, as the service goes away.
QCoro::Task<bool> pauseUntilCancelled(Door* firstPause, CancelToken cancel)
{
    firstPause->open();
    Door cancelled;
    const auto registration = cancel.onCancel([&cancelled] { cancelled.open(); });
    auto waiting = cancelled.wait();
    co_await std::move(waiting);
    co_return false;
}

// What the update run was told on its command line.
struct UpdateRun {
    bool manual = true;
    QString api;
    QString cache;
    quint16 proxyPort = 0;
    std::optional<QString> authority;
};

// The check (manual or the scheduler's first pass), then the download and hand-off of what it
// found, with the real service, downloader and installer hand-off; every change of state or
// message is reported as it happens.
QCoro::Task<void> runUpdate(ClientUpdateService& service, Door& firstPause, bool manual, const bool& quitRequested)
{
    if (manual) {
        service.requestCheck(true);
        while (service.state() == ClientUpdateState::checking) {
            auto changed = qCoro(&service, &ClientUpdateService::stateChanged);
            co_await std::move(changed);
        }
    } else {
        service.start();
        auto passing = firstPause.wait();
        co_await std::move(passing);
    }
    if (service.state() == ClientUpdateState::available) {
        auto downloading = service.download();
        co_await std::move(downloading);
    }
    report("END");
    if (!quitRequested) {
        QCoreApplication::exit(3);
    }
}

int runUpdateClient(int argc, char** argv, const std::string& bundle, const UpdateRun& run)
{
    QCoreApplication application(argc, argv);
    const auto information = BundleInformation::read(bundle);
    const std::string version
        = information ? information->value("CFBundleShortVersionString").value_or("") : std::string();

    DownloadSessionSettings session;
    session.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), run.proxyPort);
    if (run.authority) {
        QFile file(*run.authority);
        if (!file.open(QIODevice::ReadOnly)) {
            return 4;
        }
        session.additionalCACertificates = QSslCertificate::fromData(file.readAll());
    }

    ZentroviaAPIClient api{QUrl(run.api)};
    Door firstPause;
    bool quitRequested = false;

    ClientUpdateService::Configuration configuration;
    configuration.currentVersion = version;
    configuration.defaultsPath = run.cache + "/defaults.ini";
    configuration.allowedDownloadHosts = ClientUpdateDownloadPolicy::productionHosts();
    configuration.checkInterval = 21600;
    configuration.checkForUpdate = [&api](CancelToken) { return api.checkClientUpdate(std::string("credential-1")); };
    configuration.identityToken
        = []() -> QCoro::Task<std::optional<std::string>> { co_return std::optional<std::string>("learner-1"); };
    configuration.onUpdateAvailable = [](ClientUpdateOffer offer) { report("OFFER " + offer.version); };
    configuration.prepareInstallation = [&quitRequested](QString package, ClientUpdateOffer offer) {
        return ClientUpdateInstaller::prepare(std::move(package), std::move(offer), [&quitRequested] {
            // The client's quit action: the event loop ends once this turn is done.
            quitRequested = true;
            report("QUIT");
            QCoreApplication::exit(0);
        });
    };
    configuration.downloadPackage = [&run, session](ClientUpdateOffer offer,
                                        ClientUpdatePackageDownloader::Progress progress, CancelToken cancel) {
        ClientUpdatePackageDownloader::Options options;
        options.cacheDirectory = run.cache;
        options.session = session;
        options.cancel = std::move(cancel);
        return ClientUpdatePackageDownloader::download(
            std::move(offer), ClientUpdateDownloadPolicy::productionHosts(), std::move(options), std::move(progress));
    };
    // The scheduler's pause after its first pass lets the run go on, and lasts until the
    // service goes away.
    configuration.sleep = [&firstPause](std::chrono::milliseconds, CancelToken cancel) {
        return pauseUntilCancelled(&firstPause, std::move(cancel));
    };

    ClientUpdateService service(std::move(configuration));
    const auto reportState = [&service] {
        report("STATE " + std::string(rawValue(service.state())) + "\t" + service.message().toStdString());
    };
    QObject::connect(&service, &ClientUpdateService::stateChanged, reportState);
    QObject::connect(&service, &ClientUpdateService::messageChanged, reportState);

    // Starts once the event loop runs, so that the flow's exit always reaches it.
    std::optional<QCoro::Task<void>> flow;
    QMetaObject::invokeMethod(
        &application, [&] { flow.emplace(runUpdate(service, firstPause, run.manual, quitRequested)); },
        Qt::QueuedConnection);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::string program = platform::ownExecutablePath();
    // The program is <bundle>/Contents/MacOS/Tovrin.
    const std::string bundle = platform::parentPath(platform::parentPath(platform::parentPath(program)));
    if (argc == 1) {
        return test::runMarkedUntilEnded(program, bundle);
    }
    UpdateRun run;
    std::map<std::string, std::string> options;
    for (int index = 2; index + 1 < argc; index += 2) {
        options[argv[index]] = argv[index + 1];
    }
    const std::string mode = argv[1];
    if ((mode != "manual" && mode != "automatic") || argc % 2 != 0 || !options.count("--api")
        || !options.count("--cache") || !options.count("--proxy-port")) {
        std::fputs("usage: Tovrin [manual|automatic --api <url> --cache <folder> --proxy-port <port> "
                   "[--authority <pem file>]]\n",
            stderr);
        return 2;
    }
    run.manual = mode == "manual";
    run.api = QString::fromStdString(options["--api"]);
    run.cache = QString::fromStdString(options["--cache"]);
    run.proxyPort = static_cast<quint16>(std::strtoul(options["--proxy-port"].c_str(), nullptr, 10));
    if (options.count("--authority")) {
        run.authority = QString::fromStdString(options["--authority"]);
    }
    return runUpdateClient(argc, argv, bundle, run);
}

#include "UpdateTestClient.moc"
