// Service pages: in the browser (the service's own pages, the connect page, links the pages ask
// for) or in the main window (client settings), and the main window's hooks into the runtime.

#include "app/bridge/WebBridgeCommands.h"

#include "app/ProtocolRouter.h"
#include "app/bridge/WebOrigin.h"
#include "client/BuildConfiguration.h"
#include "feed/WordFeedService.h"
#include "model/Identifiers.h"

#include <QUrlQuery>

#include <array>
#include <utility>

namespace tovrin {

QUrl AppRuntime::webPageURL(std::string_view page) const
{
    return BuildConfiguration::zentroviaBusinessProductURL(environment_.webOrigin, page);
}

bool AppRuntime::isOnWebOrigin(const QUrl& url) const
{
    return WebOrigin::contains(environment_.webOrigin, url);
}

bool AppRuntime::openInBrowser(const QUrl& url)
{
    return services_.urlOpener->open(url);
}

void AppRuntime::mainWindowBecameKey()
{
    raiseSettingsSyncToken();
    raisePlaybackSyncToken();
}

void AppRuntime::openZentroviaPage(std::string target, std::optional<ZentroviaWorkbenchDestination> destination)
{
    enqueueReadyOperation([target = std::move(target), destination](QPointer<AppRuntime> self, CancelToken) {
        return WebBridgeCommands::runOpenServicePage(std::move(self), target, destination);
    });
}

QCoro::Task<void> AppRuntime::WebBridgeCommands::runOpenServicePage(
    QPointer<AppRuntime> self, std::string target, std::optional<ZentroviaWorkbenchDestination> destination)
{
    if (!self) {
        co_return;
    }
    QUrl address = co_await self->wordFeed_->createWebURL(target, destination);
    if (!self) {
        co_return;
    }
    static constexpr std::array<std::string_view, 4> connectTargets{"home", "workbench", "playback", "settings"};
    const AppEnvironment& environment = self->environment_;
    const bool apiOnServiceOrigin = BuildConfiguration::sameOrigin(environment.apiBase, environment.webOrigin)
        || BuildConfiguration::sameOrigin(environment.apiBase, environment.legacyWebOrigin);
    if (apiOnServiceOrigin && std::find(connectTargets.begin(), connectTargets.end(), target) != connectTargets.end()) {
        // The page the service asked for is set aside: the browser connects this computer to
        // the account signed in there, and the login link that comes back names this request.
        QUrl connect = BuildConfiguration::desktopConnectURL(environment.webOrigin);
        if (connect.isValid() && !connect.isRelative()) {
            const std::string requestID = makeLowercaseUUID();
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("connect"), QStringLiteral("desktop"));
            query.addQueryItem(QStringLiteral("position_request_id"), QString::fromStdString(requestID));
            connect.setQuery(query);
            self->connectRequests_.record(requestID);
            address = connect;
        }
    }
    // Whether the browser opened it is not looked at.
    self->services_.urlOpener->open(address);
}

bool AppRuntime::openKVTClientSettings()
{
    if (!openKVTClientSettingsAction_) {
        setStatusText(QStringLiteral("澄屿设置暂时无法打开。"));
        return false;
    }
    // The action shows and activates the main window.
    openKVTClientSettingsAction_();
    setStatusText(QStringLiteral("已打开澄屿设置。"));
    return true;
}

void AppRuntime::setOpenKVTClientSettingsAction(std::function<void()> action)
{
    openKVTClientSettingsAction_ = std::move(action);
}

void AppRuntime::installOpenSettingsAction(std::function<void()> open)
{
    router_.installOpenSettingsHandler([self = QPointer<AppRuntime>(this), open = std::move(open)] {
        if (open) {
            open();
        }
        if (self) {
            self->setStatusText(QStringLiteral("已打开 Zentrovia。"));
        }
    });
}

WebBridgeResponse AppRuntime::openExternalFromBridge(const WebBridgeRequest& request)
{
    static constexpr std::string_view refused = "只允许打开 Zentrovia 网站链接。";
    const JSONValue* target = request.payload ? request.payload->find("target") : nullptr;
    const std::optional<std::string> text = target ? target->stringValue() : std::nullopt;
    if (!request.payload || !request.payload->asObject() || !text) {
        return bridgeError(request, refused);
    }
    const std::optional<QUrl> address = WebOrigin::resolve(environment_.webOrigin, *text);
    // The address checked is the address opened.
    if (!address || !WebOrigin::contains(environment_.webOrigin, *address)) {
        return bridgeError(request, refused);
    }
    services_.urlOpener->open(*address);
    return bridgeResult(request, "已打开浏览器。");
}

} // namespace tovrin
