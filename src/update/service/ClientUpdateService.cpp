/*
 * Runs the check side of the update service. The constructor fills in default operations. A
 * detached scheduler loop alternates checkIfDue with a cancellable sleep. prepareCheck switches
 * the state to checking at once, and performCheck then finishes the check asynchronously. Each
 * asynchronous step holds the service through a QPointer and compares its captured generation with
 * generation_, which only invalidateIdentity raises, so results from an older identity are
 * dropped. performCheck reads the identity key before and after the service call and keeps the
 * answer only when both reads match.
 */
#include "update/service/ClientUpdateService.h"

#include "model/Unicode.h"
#include "storage/FileManager.h"
#include "support/LaunchDetached.h"
#include "support/SleepFor.h"
#include "update/ClientUpdateFailure.h"
#include "update/ClientUpdateVersion.h"

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

// Used only for manual checks; automatic checks clear the message instead, so a background pass
// leaves no text behind.
const QString checkingText = QStringLiteral("正在检查更新…");
const QString checkFailedText = QStringLiteral("暂时无法检查更新，请稍后重试。");
const QString latestText = QStringLiteral("当前已是服务器为你提供的版本。");
const QString dismissedText = QStringLiteral("已选择稍后，此版本不再自动提醒。");

QString availableText(const std::string& version)
{
    return QStringLiteral("发现新版本 ") + QString::fromStdString(version) + QStringLiteral("。");
}

} // namespace

// Operations left empty get defaults here, so later code calls each callback without a null test
// except prepareInstallation_. checkForUpdate_ and identityToken_ get no default and are called as
// given.
ClientUpdateService::ClientUpdateService(Configuration configuration, QObject* parent)
    : QObject(parent)
    , currentVersion_(std::move(configuration.currentVersion))
    , defaults_(std::move(configuration.defaultsPath))
    , checkForUpdate_(std::move(configuration.checkForUpdate))
    , identityToken_(std::move(configuration.identityToken))
    , onUpdateAvailable_(std::move(configuration.onUpdateAvailable))
    , onDownloadReady_(std::move(configuration.onDownloadReady))
    , prepareInstallation_(std::move(configuration.prepareInstallation))
    , downloadPackage_(std::move(configuration.downloadPackage))
    , now_(std::move(configuration.now))
    , sleep_(std::move(configuration.sleep))
    , checkInterval_(std::max(configuration.checkInterval, 1.0))
{
    for (const auto& host : configuration.allowedDownloadHosts) {
        // This loop must run before the default downloader below is built, because that lambda
        // copies the set and would otherwise see it empty.
        allowedDownloadHosts_.insert(lowercased(host));
    }
    if (!onDownloadReady_) {
        // Declining makes installPackage throw cannotOpenPackage when no installer is configured.
        onDownloadReady_ = [](const QString&) { return false; };
    }
    if (!onUpdateAvailable_) {
        onUpdateAvailable_ = [](ClientUpdateOffer) {};
    }
    if (!downloadPackage_) {
        // Captures a copy of the lower-cased host set. The downloader's other options keep their
        // defaults, including the cache folder and both timeouts.
        downloadPackage_ = [hosts = allowedDownloadHosts_](ClientUpdateOffer offer,
                               ClientUpdatePackageDownloader::Progress progress, CancelToken cancel) {
            ClientUpdatePackageDownloader::Options options;
            options.cancel = std::move(cancel);
            return ClientUpdatePackageDownloader::download(
                std::move(offer), hosts, std::move(options), std::move(progress));
        };
    }
    if (!now_) {
        now_ = [] { return Clock::now(); };
    }
    if (!sleep_) {
        sleep_ = [](std::chrono::milliseconds duration, CancelToken cancel) {
            // The continuous clock keeps counting while the machine sleeps, so after a wake the
            // pause may already be over.
            return support::sleepFor(duration, std::move(cancel), support::SleepClock::continuous);
        };
    }
    // Read only here; afterwards the in-memory set is used, and dismiss writes it back whole.
    ignoredVersions_ = defaults_.read(ignoredVersionsKey);
}

ClientUpdateService::~ClientUpdateService()
{
    // Cancelling the scheduler token ends its pending sleep early; detached tasks also see their
    // QPointer turn null and return.
    schedulerCancel_.cancel();
    if (activeCheck_) {
        activeCheck_->cancel();
    }
    if (activeDownload_) {
        activeDownload_->cancel();
    }
}

// Ready counts as busy only when an installer is configured. With manual opening, the user can
// check or download again after the package was opened.
bool ClientUpdateService::isBusy() const noexcept
{
    return state_ == ClientUpdateState::checking || state_ == ClientUpdateState::downloading
        || (state_ == ClientUpdateState::ready && prepareInstallation_);
}

bool ClientUpdateService::isDue() const
{
    if (!lastCheckAt_) {
        return true;
    }
    const std::chrono::duration<double> elapsed = now_() - *lastCheckAt_;
    // A wall clock set backwards gives a negative elapsed time, which is below the interval, so
    // the check is not due.
    return elapsed.count() >= checkInterval_;
}

std::chrono::milliseconds ClientUpdateService::schedulerPause() const
{
    // Example with a 21600 s interval: busy gives min(21600, 60) = 60 s; not busy with the last
    // check 21000 s ago gives 600 s; with it 21700 s ago, max(-100, 1) gives 1 s.
    double seconds = 1;
    if (isBusy()) {
        seconds = std::min(checkInterval_, 60.0);
    } else if (lastCheckAt_) {
        const std::chrono::duration<double> elapsed = now_() - *lastCheckAt_;
        seconds = std::max(checkInterval_ - elapsed.count(), 1.0);
    }
    // Rounds up to whole milliseconds, so 1.0004 s becomes 1001 ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

void ClientUpdateService::start()
{
    // schedulerStarted_ is not reset anywhere here, so a second call never starts a second loop.
    if (schedulerStarted_) {
        return;
    }
    schedulerStarted_ = true;
    support::launchDetached(
        this, [self = Service(this), cancel = schedulerCancel_] { return runScheduler(self, cancel); });
}

QCoro::Task<void> ClientUpdateService::runScheduler(Service self, CancelToken cancel)
{
    for (;;) {
        // Tested at the top of every pass, because the service may have been destroyed during the
        // previous sleep.
        if (!self) {
            co_return;
        }
        auto checkIfDueTask = checkIfDue(self, cancel);
        co_await std::move(checkIfDueTask);
        if (cancel.isCancelled() || !self) {
            co_return;
        }
        // Computed after the check has ended, so the pause reflects the lastCheckAt_ it just set.
        const auto pause = self->schedulerPause();
        // Copied into the coroutine frame so the callable stays alive even if the service is
        // destroyed during the wait.
        const Sleep sleep = self->sleep_;
        auto sleptTask = sleep(pause, cancel);
        const bool slept = co_await std::move(sleptTask);
        // A sleep cut short means the token was cancelled; the loop ends in that case too.
        if (!slept || cancel.isCancelled()) {
            co_return;
        }
    }
}

QCoro::Task<void> ClientUpdateService::checkIfDue(Service self, CancelToken cancel)
{
    // Requiring schedulerStarted_ keeps wakes from checking before start. A check that is not due
    // returns without touching state.
    if (!self || !self->schedulerStarted_ || cancel.isCancelled() || !self->isDue()) {
        co_return;
    }
    // prepareCheck refuses while busy, so a running manual check or download makes this pass skip.
    if (const auto generation = self->prepareCheck(false)) {
        auto performCheckTask = performCheck(self, false, *generation);
        co_await std::move(performCheckTask);
    }
}

void ClientUpdateService::handleWake()
{
    if (!schedulerStarted_) {
        return;
    }
    // The fresh token is never cancelled; the QPointer and the generation test end the check if
    // the service or the identity goes away.
    support::launchDetached(this, [self = Service(this)] { return checkIfDue(self, CancelToken()); });
}

void ClientUpdateService::requestCheck(bool manual)
{
    // The state becomes checking synchronously, so a second request in the same turn is refused by
    // isBusy.
    if (const auto generation = prepareCheck(manual)) {
        support::launchDetached(this, [self = Service(this), manual, generation = *generation] {
            return performCheck(self, manual, generation);
        });
    }
}

std::optional<std::uint64_t> ClientUpdateService::prepareCheck(bool manual)
{
    if (isBusy()) {
        return std::nullopt;
    }
    setState(ClientUpdateState::checking);
    setMessage(manual ? checkingText : QString());
    // The interval counts from when the check began, and a failed check still counts as a check.
    lastCheckAt_ = now_();
    // The old offer is dropped before asking, so a failed or empty answer leaves no offer behind.
    clearOffer();
    // Hands out the current generation without raising it.
    return generation_;
}

void ClientUpdateService::failCheck(bool manual)
{
    activeCheck_.reset();
    // Only manual checks show a failure; a failed automatic check returns quietly to idle.
    if (manual) {
        setState(ClientUpdateState::error);
        setMessage(checkFailedText);
    } else {
        setState(ClientUpdateState::idle);
        setMessage(QString());
    }
}

QCoro::Task<void> ClientUpdateService::performCheck(Service self, bool manual, std::uint64_t generation)
{
    // Captures by reference, so each call re-reads generation_ after a wait.
    const auto stale = [&] { return !self || self->generation_ != generation; };
    if (stale()) {
        co_return;
    }
    const IdentityToken identityToken = self->identityToken_;
    auto keyTask = identityToken();
    const std::optional<std::string> key = co_await std::move(keyTask);
    if (stale()) {
        co_return;
    }

    // Registered so invalidateIdentity can cancel the running request.
    const CancelToken checkCancel;
    self->activeCheck_ = checkCancel;
    const CheckForUpdate checkForUpdate = self->checkForUpdate_;
    std::optional<ClientUpdateResponse> response;
    try {
        auto responseTask = checkForUpdate(checkCancel);
        response = co_await std::move(responseTask);
    } catch (...) {
        // Any failure, a cancellation included; its own text is not shown.
    }
    if (stale()) {
        co_return;
    }
    // An exception and a cancellation both leave the response empty here.
    if (!response) {
        self->failCheck(manual);
        co_return;
    }

    // Read again after the request; if the identity changed meanwhile, the answer is discarded and
    // the service is reset.
    auto keyAfterTask = identityToken();
    const std::optional<std::string> keyAfter = co_await std::move(keyAfterTask);
    if (stale()) {
        co_return;
    }
    self->activeCheck_.reset();
    // Equal only when both are empty or hold the same key; a key that appeared or vanished also
    // invalidates.
    if (keyAfter != key) {
        self->invalidateIdentity();
        co_return;
    }

    if (response->updateAvailable) {
        // An answer claiming an update but carrying no offer counts as a failed check, not as
        // latest.
        if (!response->offer) {
            self->failCheck(manual);
            co_return;
        }
        const ClientUpdateOffer& offer = *response->offer;
        try {
            // Any ClientUpdateFailure from the offer's own checks, such as a host outside the
            // allowed set, fails the check.
            offer.validate(self->allowedDownloadHosts_);
        } catch (const ClientUpdateFailure&) {
            self->failCheck(manual);
            co_return;
        }
        // An offer that is not newer than the running build falls through to latest, as does an
        // answer without an update.
        if (ClientUpdateVersion::isNewer(offer.version, self->currentVersion_)) {
            self->setOffer(offer);
            // Records the identity the offer was found under; the download flow compares the live
            // key against it.
            self->offerIdentity_ = key;
            self->setState(ClientUpdateState::available);
            self->setMessage(availableText(offer.version));
            // The alert fires only for automatic checks of versions not skipped; a manual check
            // shows the offer through state and message alone.
            if (!manual && !self->ignoredVersions_.contains(offer.version)) {
                self->onUpdateAvailable_(offer);
            }
            co_return;
        }
    }
    self->setState(ClientUpdateState::latest);
    self->setMessage(manual ? latestText : QString());
}

void ClientUpdateService::clearOffer()
{
    setOffer(std::nullopt);
    offerIdentity_.reset();
    // Forgetting the path keeps a later offer from reusing an older package file.
    downloadedURL_.reset();
    setDownloadedBytes(0);
}

void ClientUpdateService::invalidateIdentity()
{
    // Every task holding an older generation now reads as stale and returns at its next test
    // without touching state.
    generation_ += 1;
    if (activeCheck_) {
        activeCheck_->cancel();
        activeCheck_.reset();
    }
    if (activeDownload_) {
        activeDownload_->cancel();
        activeDownload_.reset();
    }
    // Without a last check isDue is true, so the next scheduler pass or wake checks again for the
    // new identity.
    lastCheckAt_.reset();
    clearOffer();
    setState(ClientUpdateState::idle);
    setMessage(QString());
}

void ClientUpdateService::dismiss()
{
    // Only records the version; the state stays available, and the offer can still be downloaded
    // on request.
    if (isBusy() || !offer_) {
        return;
    }
    ignoredVersions_.insert(offer_->version);
    try {
        defaults_.write(ignoredVersionsKey, ignoredVersions_);
    } catch (const FileError&) {
        // Skipped for this run still; the next start may announce the version again.
    }
    setMessage(dismissedText);
}

JSONValue ClientUpdateService::snapshotJSON() const
{
    // total_bytes is 0 and ignored is false when there is no offer.
    return JSONValue(JSONValue::Object{
        {"current_version", currentVersion_},
        {"target_version", offer_ ? offer_->version : std::string()},
        {"state", std::string(rawValue(state_))},
        {"message", message_.toStdString()},
        {"downloaded_bytes", JSONValue::integer(downloadedBytes_)},
        {"total_bytes", JSONValue::integer(offer_ ? offer_->size : 0)},
        {"ignored", offer_.has_value() && ignoredVersions_.contains(offer_->version)},
    });
}

void ClientUpdateService::setState(ClientUpdateState state)
{
    // Each setter emits only on a real change, so repeated sets during a flow send no extra
    // notifications.
    if (state_ != state) {
        state_ = state;
        Q_EMIT stateChanged();
    }
}

void ClientUpdateService::setMessage(const QString& message)
{
    if (message_ != message) {
        message_ = message;
        Q_EMIT messageChanged();
    }
}

void ClientUpdateService::setOffer(std::optional<ClientUpdateOffer> offer)
{
    if (offer_ != offer) {
        offer_ = std::move(offer);
        Q_EMIT offerChanged();
    }
}

void ClientUpdateService::setDownloadedBytes(qint64 bytes)
{
    if (downloadedBytes_ != bytes) {
        downloadedBytes_ = bytes;
        Q_EMIT downloadedBytesChanged();
    }
}

} // namespace tovrin
