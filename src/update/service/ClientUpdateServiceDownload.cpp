// The second half of the update service: confirming the offer with the service, reusing or
// downloading the package with progress, and handing it to the installer.
#include "update/service/ClientUpdateService.h"

#include "model/Unicode.h"
#include "support/LaunchDetached.h"
#include "update/ClientUpdateFailure.h"
#include "update/ClientUpdateVersion.h"

#include <unistd.h>

#include <algorithm>

namespace tovrin {

namespace {

// failDownload replaces its failure text with the ClientUpdateFailure's own text when one was
// thrown.
const QString downloadingText = QStringLiteral("正在下载更新包…");
const QString targetChangedText = QStringLiteral("更新目标已变化，请确认新版后再次点击更新。");
const QString nothingToInstallText = QStringLiteral("当前没有可安装的新版本。");
const QString preparingText = QStringLiteral("正在准备自动安装…");
const QString installingText = QStringLiteral("正在安装更新，完成后自动重启。");
const QString openedText = QStringLiteral("安装包已打开，请退出客户端后覆盖安装，再打开新版。");
const QString downloadFailedText = QStringLiteral("下载更新包失败，请稍后重试。");

// Whether the service's second answer still offers the build being downloaded: same version,
// size, digest (either case) and percent-decoded path; the query may differ.
bool offersSameBuild(const ClientUpdateResponse& answer, const ClientUpdateOffer& offer)
{
    // An answer without an update or without an offer no longer offers the build.
    if (!answer.updateAvailable || !answer.offer) {
        return false;
    }
    const ClientUpdateOffer& other = *answer.offer;
    return other.version == offer.version && other.size == offer.size
        && lowercased(other.sha256) == lowercased(offer.sha256)
        && std::string(other.downloadURL.path()) == std::string(offer.downloadURL.path());
}

// A task that is already done, returned where a Task is needed but nothing is left to do.
QCoro::Task<void> finished()
{
    co_return;
}

} // namespace

std::optional<std::pair<ClientUpdateOffer, std::uint64_t>> ClientUpdateService::prepareDownload()
{
    // The same busy rule as checks; the offer is also required, so a download needs a prior
    // successful check.
    if (isBusy() || !offer_) {
        return std::nullopt;
    }
    setState(ClientUpdateState::downloading);
    setMessage(downloadingText);
    // Copies the offer so setOffer calls during the flow do not change what it downloads; the
    // generation ties the flow to the current identity.
    return std::make_pair(*offer_, generation_);
}

void ClientUpdateService::requestDownload()
{
    if (auto prepared = prepareDownload()) {
        support::launchDetached(this, [self = Service(this), prepared = std::move(*prepared)] {
            return performDownload(self, prepared.first, prepared.second);
        });
    }
}

// Unlike requestDownload, the caller awaits the flow; the service is still held weakly, so
// destruction during the flow ends it quietly.
QCoro::Task<void> ClientUpdateService::download()
{
    auto prepared = prepareDownload();
    if (!prepared) {
        return finished();
    }
    return performDownload(Service(this), std::move(prepared->first), prepared->second);
}

void ClientUpdateService::recordProgress(std::int64_t count, std::uint64_t generation)
{
    // Progress from a stale flow, or after the state left downloading, is ignored.
    if (generation != generation_ || state_ != ClientUpdateState::downloading) {
        return;
    }
    const std::int64_t size = offer_ ? offer_->size : 0;
    // With size 1000, a count of 1200 shows 1000 and a negative count shows 0; without an offer
    // the bound is 0.
    setDownloadedBytes(std::clamp<std::int64_t>(count, 0, size));
}

QCoro::Task<void> ClientUpdateService::performDownload(Service self, ClientUpdateOffer offer, std::uint64_t generation)
{
    const auto stale = [&] { return !self || self->generation_ != generation; };
    if (stale()) {
        co_return;
    }
    // Copied before any wait so the final key read does not reach through a service that may be
    // gone.
    const IdentityToken identityToken = self->identityToken_;
    std::exception_ptr failure;
    try {
        // The offer must still belong to the signed-in identity.
        auto confirmTask = identityStillOffered(self, generation);
        // False means stale or a changed identity; in the latter case identityStillOffered has
        // already reset the service.
        if (!co_await std::move(confirmTask)) {
            co_return;
        }
        // A failure here goes to the catch below and ends in failDownload.
        offer.validate(self->allowedDownloadHosts_);

        // Ask the service once more.
        const CheckForUpdate checkForUpdate = self->checkForUpdate_;
        // Unlike performCheck, this request uses a token nothing cancels; a raised generation
        // makes its answer stale instead.
        auto answerTask = checkForUpdate(CancelToken());
        const ClientUpdateResponse answer = co_await std::move(answerTask);
        if (stale()) {
            co_return;
        }
        auto confirmAnswerTask = identityStillOffered(self, generation);
        if (!co_await std::move(confirmAnswerTask)) {
            co_return;
        }

        // For a different build the old offer is dropped, and the user must confirm again instead
        // of a new file being downloaded silently.
        if (!offersSameBuild(answer, offer)) {
            const std::optional<std::string> currentKey = self->offerIdentity_;
            self->clearOffer();
            if (answer.updateAvailable && answer.offer
                && ClientUpdateVersion::isNewer(answer.offer->version, self->currentVersion_)) {
                // May throw after the offer was cleared; failDownload then leaves the service in
                // error with no offer.
                answer.offer->validate(self->allowedDownloadHosts_);
                self->setOffer(*answer.offer);
                // Restores the identity saved before clearOffer, since the key was just confirmed.
                self->offerIdentity_ = currentKey;
                self->setState(ClientUpdateState::available);
                self->setMessage(targetChangedText);
            } else {
                self->setState(ClientUpdateState::latest);
                self->setMessage(nothingToInstallText);
            }
            co_return;
        }
        // The same build, perhaps under an address with a new query: that one is used.
        answer.offer->validate(self->allowedDownloadHosts_);
        // The local offer is replaced so the download uses the new address.
        offer = *answer.offer;
        self->setOffer(offer);

        // Reuse needs a remembered path that is still readable. validateFile re-hashes it and
        // throws on mismatch, and failDownload then forgets the path.
        if (self->downloadedURL_ && ::access(self->downloadedURL_->toStdString().c_str(), R_OK) == 0) {
            const QString reused = *self->downloadedURL_;
            auto validateFileTask = ClientUpdatePackageDownloader::validateFile(reused, offer);
            co_await std::move(validateFileTask);
            if (stale()) {
                co_return;
            }
            auto confirmReuseTask = identityStillOffered(self, generation);
            if (!co_await std::move(confirmReuseTask)) {
                co_return;
            }
            auto installPackageTask = installPackage(self, reused, offer, generation);
            co_await std::move(installPackageTask);
            co_return;
        }

        // Reset so a new transfer starts counting from 0.
        self->setDownloadedBytes(0);
        const CancelToken downloadCancel;
        // Lets invalidateIdentity cancel the transfer; that also raises the generation, so the
        // resulting cancellation is dropped as stale.
        self->activeDownload_ = downloadCancel;
        const DownloadPackage downloadPackage = self->downloadPackage_;
        // Holds the weak pointer and the generation, so progress from a flow that became stale is
        // ignored.
        ClientUpdatePackageDownloader::Progress progress = [self, generation](std::int64_t count) {
            if (self) {
                self->recordProgress(count, generation);
            }
            return finished();
        };
        auto packagePathTask = downloadPackage(offer, std::move(progress), downloadCancel);
        const QString packagePath = co_await std::move(packagePathTask);
        // Read after the transfer, because a long download can outlast the identity.
        auto keyAfterTask = identityToken();
        const std::optional<std::string> keyAfter = co_await std::move(keyAfterTask);
        if (stale()) {
            co_return;
        }
        self->activeDownload_.reset();
        if (keyAfter != self->offerIdentity_) {
            self->invalidateIdentity();
            co_return;
        }
        // Remembered before installing, so a retry after cannotOpenPackage reuses the file without
        // downloading again.
        self->downloadedURL_ = packagePath;
        // Reports the full size even though the last progress report may have come earlier, since
        // reports arrive only on chunk boundaries and intervals.
        self->setDownloadedBytes(offer.size);
        auto installPackageTask = installPackage(self, packagePath, offer, generation);
        co_await std::move(installPackageTask);
    } catch (...) {
        failure = std::current_exception();
    }
    // Failures of a stale flow are dropped; invalidateIdentity has already reset the state.
    if (failure && !stale()) {
        self->failDownload(failure);
    }
}

QCoro::Task<void> ClientUpdateService::installPackage(
    Service self, QString packagePath, ClientUpdateOffer offer, std::uint64_t generation)
{
    // Without an installer the package is opened for a manual install; a refusal throws, and
    // failDownload keeps the path for reuse.
    if (!self->prepareInstallation_) {
        if (!self->onDownloadReady_(packagePath)) {
            throw ClientUpdateFailure::cannotOpenPackage();
        }
        self->setState(ClientUpdateState::ready);
        self->setMessage(openedText);
        co_return;
    }

    // The state stays downloading while preparing, so isBusy keeps refusing checks and downloads.
    self->setMessage(preparingText);
    const PrepareInstallation prepareInstallation = self->prepareInstallation_;
    auto handoffTask = prepareInstallation(packagePath, offer);
    const ClientUpdateHandoff handoff = co_await std::move(handoffTask);
    // Never install for another identity; nor stay busy preparing for ever.
    auto confirmTask = identityStillOffered(self, generation);
    if (!co_await std::move(confirmTask)) {
        // Cancels the prepared handoff instead of leaving it pending when the flow went stale or
        // the identity changed.
        handoff.cancel();
        co_return;
    }
    try {
        // A failed commit cancels the handoff and rethrows into performDownload's catch, which
        // reports it through failDownload.
        handoff.commit();
    } catch (...) {
        handoff.cancel();
        throw;
    }
    // Tested because the service may be gone after the waits above.
    if (self) {
        self->setState(ClientUpdateState::ready);
        self->setMessage(installingText);
    }
}

QCoro::Task<bool> ClientUpdateService::identityStillOffered(Service self, std::uint64_t generation)
{
    const auto stale = [&] { return !self || self->generation_ != generation; };
    if (stale()) {
        co_return false;
    }
    const IdentityToken identityToken = self->identityToken_;
    auto keyTask = identityToken();
    const std::optional<std::string> key = co_await std::move(keyTask);
    if (stale()) {
        co_return false;
    }
    // A changed key resets everything through invalidateIdentity, which also raises the generation
    // so the caller's later tests read stale.
    if (key != self->offerIdentity_) {
        self->invalidateIdentity();
        co_return false;
    }
    co_return true;
}

void ClientUpdateService::failDownload(std::exception_ptr failure)
{
    // The transfer has ended, so there is nothing left for invalidateIdentity to cancel.
    activeDownload_.reset();
    QString text = downloadFailedText;
    bool keepPackage = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ClientUpdateFailure& updateFailure) {
        text = QString::fromUtf8(updateFailure.what());
        keepPackage = updateFailure.kind() == ClientUpdateFailure::Kind::cannotOpenPackage;
    } catch (...) {
        // Service, network, file and cancellation errors share one text.
    }
    if (!keepPackage) {
        downloadedURL_.reset();
    }
    // Unlike a failed automatic check, a failed download always ends in error with a message.
    setState(ClientUpdateState::error);
    setMessage(text);
}

} // namespace tovrin
