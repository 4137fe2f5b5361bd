/*
 * Links and main-window requests are either passed to their installed handler at once or held
 * until it is installed. Installing a handler then replays whatever was held.
 */
#include "app/ProtocolRouter.h"

#include "app/launch/LaunchURL.h"

#include <utility>

namespace tovrin {

void ProtocolRouter::deliver(const std::string& raw)
{
    if (!launch::hasClientScheme(raw)) {
        return;
    }
    if (handler) {
        handler(raw);
    } else {
        pendingURLs.push_back(raw);
    }
}

void ProtocolRouter::installHandler(std::function<void(const std::string&)> newHandler)
{
    handler = std::move(newHandler);
    // The queue is emptied before replay, so links the handler queues while it runs stay for later
    // instead of being replayed in this loop.
    const std::vector<std::string> taken = std::exchange(pendingURLs, {});
    for (const std::string& url : taken) {
        // Checked on every link because a replayed link may make the handler clear itself; the
        // remaining links are then dropped.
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
    // An empty action leaves the flag set, so a later non-empty install still answers the request.
    if (hasPendingOpenSettingsRequest && openSettingsHandler) {
        hasPendingOpenSettingsRequest = false;
        const auto current = openSettingsHandler;
        current();
    }
}

} // namespace tovrin
