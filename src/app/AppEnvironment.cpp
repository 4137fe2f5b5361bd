/*
 * Assembles where the program finds the service and keeps its files. `production()` fills every
 * field from the build configuration and from Qt's standard data, cache and application locations.
 * The other two methods derive the startup-event address and the session root from whatever values
 * the environment holds.
 */
#include "app/AppEnvironment.h"

#include "client/BuildConfiguration.h"
#include "storage/FileManager.h"
#include "storage/KeychainCredentialStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace tovrin {

namespace {

constexpr auto applicationFolder = "com.zentrovia.Tovrin";
constexpr auto startupEventsPath = "/api/zentrovia/client/startup-events";

} // namespace

AppEnvironment AppEnvironment::production()
{
    AppEnvironment environment;
    environment.apiBase = BuildConfiguration::productionAPIURL();
    environment.webOrigin = BuildConfiguration::productionWebOrigin();
    environment.legacyWebOrigin = BuildConfiguration::legacyProductionWebOrigin();
    environment.dataFolder = QDir(FileManager::applicationDataFolder()).filePath(QLatin1String(applicationFolder));
    // Qt can report no writable generic cache location; the home folder's ".cache" then stands in.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        cache = QDir::homePath() + QStringLiteral("/.cache");
    }
    environment.cacheFolder = QDir(cache).filePath(QLatin1String(applicationFolder));
    // The program runs from "<bundle>/Contents/MacOS", so two levels up is the bundle:
    // "/opt/Tovrin.app/Contents/MacOS/../.." cleans to "/opt/Tovrin.app".
    environment.bundleFolder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
    environment.keychainService = QString::fromLatin1(KeychainCredentialStore::defaultService);
    return environment;
}

QUrl AppEnvironment::startupEventsURL() const
{
    // Only scheme, host and port survive, so a path or query on the configured origin cannot leak
    // into the address.
    QString origin
        = webOrigin.toString(QUrl::FullyEncoded | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Trailing slashes are dropped so the joined path never has a doubled slash.
    while (origin.endsWith(QLatin1Char('/'))) {
        origin.chop(1);
    }
    return QUrl(origin + QLatin1String(startupEventsPath));
}

QString AppEnvironment::sessionFolder() const
{
    return QDir(dataFolder).filePath(QStringLiteral("session"));
}

} // namespace tovrin
