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
    if (host != QLatin1String("kvt") && host != QLatin1String("sync") && host != QLatin1String("snapshot")) {
        setStatusText(QStringLiteral("无法识别这个 Zentrovia 操作。"));
        return;
    }
    const bool earlierLinkQueued = queuedFeedLink_.isValid() && !queuedFeedLink_.isFinished();
    if (hasSettledStartUp() && !earlierLinkQueued) {
        handleFeedLink(host, raw);
        return;
    }
    // Whether these links may act (an account that may learn, the sample not on screen) is
    // known only once start-up has applied its first snapshot: until then a link is judged in
    // the ready chain, right behind start-up, as the same link is once the program runs. A link
    // that finds an earlier one still waiting there is queued behind it, so that links act in
    // the order they arrived.
    queuedFeedLink_ = enqueueReadyOperation([host, raw](QPointer<AppRuntime> self, CancelToken) -> QCoro::Task<void> {
        if (self && !self->isQuitting_) {
            self->handleFeedLink(host, raw);
        }
        co_return;
    });
}

bool AppRuntime::hasSettledStartUp() const
{
    return initializationTask_ && initializationTask_->task.isFinished();
}

void AppRuntime::handleFeedLink(const QString& host, const std::string& raw)
{
    if (host == QLatin1String("kvt")) {
        handleLearningStart(raw);
    } else if (host == QLatin1String("sync")) {
        handleAllocationRefresh(raw);
    } else {
        handleAllocationReport();
    }
}

} // namespace tovrin
