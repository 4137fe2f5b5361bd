// Dispatch of launch links of the client's scheme.

#include "app/AppRuntime.h"

#include "app/ProtocolRouter.h"

namespace tovrin {

void AppRuntime::handleProtocolURL(const QUrl& url)
{
    if (isQuitting_) {
        return;
    }
    if (url.scheme().toLower() != QLatin1String(ProtocolRouter::scheme)) {
        return;
    }
    if (url.host().toLower() == QLatin1String("kvt") && url.path() == QLatin1String("/sync-position")) {
        // A position request: served by the launch handling, without touching the windows.
        return;
    }
    wordWindows_->updateVisibility();
    QString host = url.host().toLower();
    if (host.isEmpty()) {
        // "zentrovia:/open": the first path component names the operation.
        const QStringList components = url.path().split(QLatin1Char('/'));
        host = components.size() >= 2 ? components.at(1).toLower() : QString();
    }
    if (host == QLatin1String("open")) {
        router_.requestOpenSettings();
        return;
    }
    // Login, learning start and allocation links are served by the launch handling.
    static const QStringList servedElsewhere{
        QStringLiteral("auth-callback"), QStringLiteral("kvt"), QStringLiteral("sync"), QStringLiteral("snapshot")};
    if (servedElsewhere.contains(host)) {
        return;
    }
    setStatusText(QStringLiteral("无法识别这个 Zentrovia 操作。"));
}

} // namespace tovrin
