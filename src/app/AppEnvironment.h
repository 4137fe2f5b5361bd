#pragma once

#include <QString>
#include <QUrl>

namespace tovrin {

// Where the runtime finds the service and keeps its files: fixed by the build for the program
// (`production()`), chosen freely by tests. Plain value.
struct AppEnvironment {
    // The service's API base ("https://<host>/api").
    QUrl apiBase;
    // The service's production and older web origins (scheme, host, optional port): the
    // service pages and the startup event live there.
    QUrl webOrigin;
    QUrl legacyWebOrigin;
    // The client's own data folder: "settings.json" in it, the session files under "session".
    QString dataFolder;
    // The client's own cache folder.
    QString cacheFolder;
    // The application bundle ("…/Tovrin.app"), whose "Contents/Resources" holds the sample
    // experience.
    QString bundleFolder;
    // The keychain service the credentials are stored under.
    QString keychainService;
    // Whether the word feed may offer the built-in sample before any identity exists.
    bool allowsLocalExperience = true;

    // The program's environment: the build's origins and API base, the folders
    // "com.zentrovia.Tovrin" of the user's data and cache locations, the bundle the running
    // program lies in ("<bundle>/Contents/MacOS") and the keychain service
    // "com.zentrovia.Tovrin.desktopCredential".
    static AppEnvironment production();

    // The address the startup event is posted to: the web origin followed by
    // "/api/zentrovia/client/startup-events".
    QUrl startupEventsURL() const;
    // The session store's root folder: "session" in the data folder.
    QString sessionFolder() const;
};

} // namespace tovrin
