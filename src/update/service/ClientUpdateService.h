#pragma once

#include "update/service/ClientUpdateHandoff.h"
#include "update/service/ClientUpdatePackageDownloader.h"
#include "update/service/SkippedVersionsFile.h"

#include "model/JSONValue.h"
#include "support/CancelToken.h"
#include "update/ClientUpdateDownloadPolicy.h"
#include "update/ClientUpdateOffer.h"
#include "update/ClientUpdateResponse.h"
#include "update/ClientUpdateState.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tovrin {

// The client's one update object: checks whether the service offers a newer build (at once
// when its scheduler starts, then every check interval, after a wake, after a sign-in and on
// request), keeps the offer and its stage as observable state, remembers skipped versions in
// the user defaults (a file read when the service is made and replaced on every skip),
// downloads and verifies the offered package and hands it to the installer. It reaches the
// service, the identity, the offer alert and the installer only through the operations it is
// made with. Main thread only; results that arrive after the identity was invalidated are
// dropped by generation.
class ClientUpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(tovrin::ClientUpdateState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(qint64 downloadedBytes READ downloadedBytes NOTIFY downloadedBytesChanged)

public:
    using Clock = std::chrono::system_clock;
    // One update check with the service; the token is cancelled when the check's identity is
    // invalidated (the check may end early with a failure, or finish: its result is dropped).
    using CheckForUpdate = std::function<QCoro::Task<ClientUpdateResponse>(CancelToken)>;
    // The current identity key; opaque to the service.
    using IdentityToken = std::function<QCoro::Task<std::optional<std::string>>()>;
    // Tells the user of a new offer and returns at once: the automatic check that found it
    // does not wait for the user's answer.
    using OnUpdateAvailable = std::function<void(ClientUpdateOffer)>;
    // Opens a verified package for a manual installation; whether that worked.
    using OnDownloadReady = std::function<bool(const QString& packagePath)>;
    // Prepares the installer for a verified package.
    using PrepareInstallation = std::function<QCoro::Task<ClientUpdateHandoff>(QString packagePath, ClientUpdateOffer)>;
    // Downloads and verifies the offer's package and gives its path.
    using DownloadPackage
        = std::function<QCoro::Task<QString>(ClientUpdateOffer, ClientUpdatePackageDownloader::Progress, CancelToken)>;
    // The wall clock.
    using Now = std::function<Clock::time_point()>;
    // The scheduler's pause: true when all of it passed, false when the token cut it short.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancelToken)>;

    struct Configuration {
        // The running build's version.
        std::string currentVersion;
        // The file of the skipped versions; empty: the user defaults "com.zentrovia.Tovrin"
        // (SkippedVersionsFile::standardPath()).
        QString defaultsPath;
        // Hosts given to every offer check and to the default downloader (lower-cased here).
        ClientUpdateDownloadPolicy::HostSet allowedDownloadHosts;
        // Seconds between automatic checks; below 1 counts as 1.
        double checkInterval = 21600;
        CheckForUpdate checkForUpdate;
        IdentityToken identityToken;
        OnUpdateAvailable onUpdateAvailable;
        // Empty: declines.
        OnDownloadReady onDownloadReady;
        // Empty: none; a verified package is then handed to `onDownloadReady`.
        PrepareInstallation prepareInstallation;
        // Empty: the package downloader with the allowed hosts and the default cache folder.
        DownloadPackage downloadPackage;
        // Empty: the system clock.
        Now now;
        // Empty: the cancellable sleep on the clock that goes on while the computer sleeps.
        Sleep sleep;
    };

    // The user-defaults key of the skipped versions (a sorted list of texts).
    static constexpr const char* ignoredVersionsKey = "client-update.ignored-versions.v1";

    explicit ClientUpdateService(Configuration configuration, QObject* parent = nullptr);
    ~ClientUpdateService() override;

    ClientUpdateState state() const noexcept { return state_; }
    QString message() const { return message_; }
    const std::optional<ClientUpdateOffer>& offer() const noexcept { return offer_; }
    qint64 downloadedBytes() const noexcept { return downloadedBytes_; }
    const std::string& currentVersion() const noexcept { return currentVersion_; }

    // Starts the scheduler loop unless it runs: a check at once, then one whenever the check
    // interval has passed since the last check began. It runs as long as the service.
    void start();
    // After the machine woke: a check when the scheduler runs and one is due.
    void handleWake();
    // A check asked for by the user (`manual`) or after a sign-in; nothing while busy.
    void requestCheck(bool manual);
    // Skips the offered version from now on; nothing while busy or without an offer.
    void dismiss();
    // The signed-in identity changed: every waiting step is dropped, the running check and
    // download are cancelled, the offer and the last check are forgotten; `idle`.
    void invalidateIdentity();
    // The page snapshot: "current_version", "target_version", "state", "message",
    // "downloaded_bytes", "total_bytes", "ignored".
    JSONValue snapshotJSON() const;

    // Starts the download and installation of the offer unless busy or without one; returns
    // at once.
    void requestDownload();
    // The same, returning when the flow has ended.
    QCoro::Task<void> download();

    // How the scheduler pauses after a pass, from the state now: while busy the shorter of the
    // interval and 60 s; without a last check 1 s; else what is left of the interval, at least
    // 1 s.
    std::chrono::milliseconds schedulerPause() const;

Q_SIGNALS:
    void stateChanged();
    void messageChanged();
    void offerChanged();
    void downloadedBytesChanged();

private:
    using Service = QPointer<ClientUpdateService>;

    bool isBusy() const noexcept;
    std::optional<std::uint64_t> prepareCheck(bool manual);
    std::optional<std::pair<ClientUpdateOffer, std::uint64_t>> prepareDownload();
    void clearOffer();
    void recordProgress(std::int64_t count, std::uint64_t generation);
    bool isDue() const;
    // Fails a check that is not stale.
    void failCheck(bool manual);
    // Ends a download flow that failed and is not stale.
    void failDownload(std::exception_ptr failure);

    void setState(ClientUpdateState state);
    void setMessage(const QString& message);
    void setOffer(std::optional<ClientUpdateOffer> offer);
    void setDownloadedBytes(qint64 bytes);

    // The tasks hold the service weakly and test it after every wait.
    static QCoro::Task<void> runScheduler(Service self, CancelToken cancel);
    static QCoro::Task<void> checkIfDue(Service self, CancelToken cancel);
    static QCoro::Task<void> performCheck(Service self, bool manual, std::uint64_t generation);
    static QCoro::Task<void> performDownload(Service self, ClientUpdateOffer offer, std::uint64_t generation);
    static QCoro::Task<void> installPackage(
        Service self, QString packagePath, ClientUpdateOffer offer, std::uint64_t generation);
    // Awaits the signed-in identity: true while the download of `generation` is still current
    // and the identity is still the offer's; a changed identity drops the offer.
    static QCoro::Task<bool> identityStillOffered(Service self, std::uint64_t generation);

    ClientUpdateState state_ = ClientUpdateState::idle;
    QString message_;
    std::optional<ClientUpdateOffer> offer_;
    qint64 downloadedBytes_ = 0;

    std::string currentVersion_;
    SkippedVersionsFile defaults_;
    ClientUpdateDownloadPolicy::HostSet allowedDownloadHosts_;
    CheckForUpdate checkForUpdate_;
    IdentityToken identityToken_;
    OnUpdateAvailable onUpdateAvailable_;
    OnDownloadReady onDownloadReady_;
    PrepareInstallation prepareInstallation_;
    DownloadPackage downloadPackage_;
    Now now_;
    Sleep sleep_;
    double checkInterval_ = 1;

    bool schedulerStarted_ = false;
    // Ends the scheduler's pause when the service goes away.
    CancelToken schedulerCancel_;
    std::optional<CancelToken> activeCheck_;
    std::optional<CancelToken> activeDownload_;
    std::optional<Clock::time_point> lastCheckAt_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> offerIdentity_;
    std::optional<QString> downloadedURL_;
    std::set<std::string, std::less<>> ignoredVersions_;
};

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::ClientUpdateState)
