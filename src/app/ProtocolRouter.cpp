#include "app/ProtocolRouter.h"

#include <utility>

namespace tovrin {

void ProtocolRouter::deliver(const QUrl& url)
{
    if (url.scheme().toLower() != QLatin1String(scheme)) {
        return;
    }
    if (handler) {
        handler(url);
    } else {
        pendingURLs.push_back(url);
    }
}

void ProtocolRouter::installHandler(std::function<void(const QUrl&)> newHandler)
{
    handler = std::move(newHandler);
    const std::vector<QUrl> taken = std::exchange(pendingURLs, {});
    for (const QUrl& url : taken) {
        if (handler) {
            // A copy: the handler may replace itself while it runs.
            const auto current = handler;
            current(url);
        }
    }
}

void ProtocolRouter::requestOpenSettings()
{
    if (openSettingsHandler) {
        const auto current = openSettingsHandler;
        current();
    } else {
        hasPendingOpenSettingsRequest = true;
    }
}

void ProtocolRouter::installOpenSettingsHandler(std::function<void()> newHandler)
{
    openSettingsHandler = std::move(newHandler);
    if (hasPendingOpenSettingsRequest && openSettingsHandler) {
        hasPendingOpenSettingsRequest = false;
        const auto current = openSettingsHandler;
        current();
    }
}

} // namespace tovrin
