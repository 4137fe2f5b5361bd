// The runtime's side of the self-update: the identity the update checks read, the offer alert,
// and the pages' update commands. The service itself is made by the update service adapter.
#include "app/AppRuntime.h"

#include "app/ports/AlertPresenter.h"
#include "feed/WordFeedService.h"
#include "support/LaunchDetached.h"
#include "update/ClientUpdateOffer.h"

namespace tovrin {

namespace {

// Awaits the whole download and installation of the offer, when runtime and service remain.
QCoro::Task<void> downloadClientUpdate(QPointer<AppRuntime> self)
{
    if (!self || !self->clientUpdates()) {
        co_return;
    }
    auto downloading = self->clientUpdates()->download();
    co_await std::move(downloading);
}

} // namespace

QCoro::Task<std::optional<std::string>> AppRuntime::settledClientUpdateIdentity(QPointer<AppRuntime> self)
{
    if (!self) {
        co_return std::nullopt;
    }
    // Start-up or a queued ready operation may still be changing the identity.
    const support::SharedTask<void> tail = self->readyChainTail();
    if (tail.isValid()) {
        co_await tail;
    }
    if (!self) {
        co_return std::nullopt;
    }
    std::optional<std::string> identity = self->wordFeed_->clientUpdateIdentity();
    co_return identity;
}

void AppRuntime::presentClientUpdate(ClientUpdateOffer offer)
{
    if (!services_.alerts || offerAlertVersion_ == offer.version) {
        return;
    }
    offerAlertClose_.cancel();
    offerAlertClose_ = CancelToken();
    offerAlertVersion_ = offer.version;
    support::launchDetached(this,
        [self = QPointer<AppRuntime>(this), alerts = services_.alerts.get(), offer = std::move(offer),
            close = offerAlertClose_] { return runClientUpdateAlert(self, alerts, offer, close); });
}

QCoro::Task<void> AppRuntime::runClientUpdateAlert(
    QPointer<AppRuntime> self, AlertPresenter* alerts, ClientUpdateOffer offer, CancelToken close)
{
    AlertPresenter::Alert alert;
    alert.messageText = QStringLiteral("发现新版本 ") + QString::fromStdString(offer.version);
    alert.informativeText
        = QStringLiteral("更新准备完成后将自动退出、替换并重启。账号和设置会保留。选择稍后将不再自动提醒此版本。");
    alert.buttons = QStringList{QStringLiteral("立即更新"), QStringLiteral("稍后")};
    alert.close = close;
    auto answering = alerts->present(std::move(alert));
    const int answer = co_await std::move(answering);

    // Closed for a newer version's alert: this answer is void.
    if (!self || close.isCancelled()) {
        co_return;
    }
    self->offerAlertVersion_.reset();
    // The answer counts only while the service still offers exactly this version.
    if (!self->clientUpdates_) {
        co_return;
    }
    const JSONValue snapshot = self->clientUpdates_->snapshotJSON();
    const JSONValue* target = snapshot.find("target_version");
    if (!target || !target->asString() || *target->asString() != offer.version) {
        co_return;
    }
    if (answer == 0) {
        support::launchDetached(self.data(), [self] { return downloadClientUpdate(self); });
    } else {
        self->clientUpdates_->dismiss();
    }
}

std::optional<JSONValue> AppRuntime::relayClientUpdateCommand(std::string_view command)
{
    if (!clientUpdates_) {
        return std::nullopt;
    }
    if (command == "checkClientUpdate") {
        clientUpdates_->requestCheck(true);
    } else if (command == "downloadClientUpdate") {
        clientUpdates_->requestDownload();
    } else if (command == "dismissClientUpdate") {
        clientUpdates_->dismiss();
    } else if (command != "getClientUpdateState") {
        return std::nullopt;
    }
    return clientUpdates_->snapshotJSON();
}

} // namespace tovrin
