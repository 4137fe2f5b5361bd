// Dispatch of launch links of the client's scheme.

#include "app/AppRuntime.h"

#include "app/ProtocolRouter.h"
#include "app/launch/KVTSyncPositionURLParser.h"
#include "app/launch/LaunchURL.h"

namespace tovrin {

void AppRuntime::handleProtocolURL(const std::string& raw)
{
    if (isQuitting_) {
        return;
    }
    if (!launch::hasClientScheme(raw)) {
        return;
    }
    if (KVTSyncPositionURLParser::targetsCommand(raw)) {
        // A position request, served without touching the windows.
        handlePositionRequest(raw);
        return;
    }
    wordWindows_->updateVisibility();
    // The host, lower-cased; without one ("zentrovia:/open") the first path segment.
    const QString host = QString::fromStdString(launch::operationHost(raw));
    if (host == QLatin1String("open")) {
        router_.requestOpenSettings();
        return;
    }
    if (host == QLatin1String("auth-callback")) {
        handleLoginLaunch(raw);
        return;
    }
    if (host == QLatin1String("kvt")) {
        handleLearningStart(raw);
        return;
    }
    if (host == QLatin1String("sync")) {
        handleAllocationRefresh(raw);
        return;
    }
    if (host == QLatin1String("snapshot")) {
        handleAllocationReport();
        return;
    }
    setStatusText(QStringLiteral("无法识别这个 Zentrovia 操作。"));
}

} // namespace tovrin
