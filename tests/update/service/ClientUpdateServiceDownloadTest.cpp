#include "update/service/ClientUpdateService.h"

#include "UpdateServiceHarness.h"

#include "platform/seal/Sha256.h"
#include "support/OperationCancelled.h"
#include "update/ClientUpdateFailure.h"
#include "update/ClientUpdateState.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

using test::CheckStep;
using test::Gate;
using test::makeOffer;
using test::newerVersion;
using test::newestVersion;
using test::nothingOffered;
using test::offering;
using test::runUntil;
using test::sha256Of;
using Kind = ClientUpdateFailure::Kind;

const std::string downloadFailedText = "下载更新包失败，请稍后重试。";
const std::string installingText = "正在安装更新，完成后自动重启。";

std::string text(Kind kind)
{
    return ClientUpdateFailure::description(kind);
}

// The flow with scripted download, installer preparation and fallback opening around the
// harness's scripted check and identity.
class ClientUpdateServiceDownloadTest : public testing::Test, public test::UpdateServiceHarness {
protected:
    const std::string package = std::string(3000, 'p') + std::string(1096, 'q');
    const ClientUpdateOffer offer = makeOffer(newerVersion, 4096, sha256Of(package));

    // What the scripted parts do.
    bool withInstaller = true;
    bool opensPackage = false;
    std::optional<ClientUpdateFailure> downloadFailure;
    std::vector<std::int64_t> progressCounts;
    Gate* downloadGate = nullptr;
    std::optional<ClientUpdateFailure> prepareFailure;
    std::function<void()> duringPreparation;
    bool commitFails = false;

    // What they saw.
    std::vector<ClientUpdateOffer> downloads;
    std::vector<CancelToken> downloadTokens;
    std::vector<QString> prepared;
    std::vector<QString> opened;
    int commits = 0;
    int cancels = 0;
    std::vector<std::string> events;

    std::unique_ptr<ClientUpdateService> makeFlowService()
    {
        return makeService(100, [this](ClientUpdateService::Configuration& configuration) {
            configuration.downloadPackage = [this](ClientUpdateOffer wanted,
                                                ClientUpdatePackageDownloader::Progress progress, CancelToken cancel) {
                return download(std::move(wanted), std::move(progress), std::move(cancel));
            };
            if (withInstaller) {
                configuration.prepareInstallation
                    = [this](QString path, ClientUpdateOffer) { return prepare(std::move(path)); };
            }
            configuration.onDownloadReady = [this](const QString& path) {
                opened.push_back(path);
                return opensPackage;
            };
        });
    }

    // Brings the service to `available` with `offer`, and scripts the second answer.
    void offerThenAnswer(ClientUpdateService& service, std::optional<ClientUpdateResponse> second)
    {
        checkSteps = {CheckStep{offering(offer)}};
        service.requestCheck(true);
        ASSERT_TRUE(runUntil([&] { return service.state() == ClientUpdateState::available; }));
        checkSteps = {CheckStep{std::move(second)}};
    }

    // Starts the flow from the page and waits until it has ended.
    void runDownload(ClientUpdateService& service)
    {
        service.requestDownload();
        ASSERT_EQ(service.state(), ClientUpdateState::downloading);
        ASSERT_TRUE(runUntil([&] { return service.state() != ClientUpdateState::downloading; }));
        test::drainEvents();
    }

    QString packagePath(std::size_t index) const { return folder.filePath(QString("download-%1.bin").arg(index)); }

private:
    QCoro::Task<QString> download(
        ClientUpdateOffer wanted, ClientUpdatePackageDownloader::Progress progress, CancelToken cancel)
    {
        downloads.push_back(wanted);
        downloadTokens.push_back(cancel);
        const QString path = packagePath(downloads.size());
        const std::vector<std::int64_t> counts = progressCounts;
        for (const std::int64_t count : counts) {
            auto reporting = progress(count);
            co_await std::move(reporting);
        }
        if (downloadGate) {
            auto opening = downloadGate->wait();
            co_await std::move(opening);
        }
        if (cancel.isCancelled()) {
            throw OperationCancelled();
        }
        if (downloadFailure) {
            throw *downloadFailure;
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(package.data(), static_cast<qint64>(package.size()));
        co_return path;
    }

    QCoro::Task<ClientUpdateHandoff> prepare(QString path)
    {
        prepared.push_back(path);
        events.push_back("prepare");
        if (duringPreparation) {
            duringPreparation();
        }
        if (prepareFailure) {
            throw *prepareFailure;
        }
        ClientUpdateHandoff handoff;
        handoff.commit = [this] {
            ++commits;
            events.push_back("commit");
            if (commitFails) {
                throw ClientUpdateFailure::cannotInstall();
            }
        };
        handoff.cancel = [this] {
            ++cancels;
            events.push_back("cancel");
        };
        co_return handoff;
    }
};

TEST_F(ClientUpdateServiceDownloadTest, SecondAnswers)
{
    ClientUpdateOffer newQuery = offer;
    newQuery.downloadURL
        = boost::urls::url(test::packageAddress(newerVersion, "t=1742009999&sign=" + std::string(32, 'e')));
    ClientUpdateOffer upperDigest = newQuery;
    for (char& c : upperDigest.sha256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    ClientUpdateOffer otherSize = offer;
    otherSize.size += 1;
    ClientUpdateOffer otherDigest = offer;
    otherDigest.sha256 = std::string(64, 'c');
    ClientUpdateOffer otherPath = offer;
    otherPath.downloadURL = boost::urls::url(
        test::packageAddress(newerVersion).replace(test::packageAddress(newerVersion).find("update-"), 7, "other-"));
    const ClientUpdateOffer newer = makeOffer(newestVersion, 777);
    ClientUpdateOffer newerOverHTTP = newer;
    newerOverHTTP.downloadURL = boost::urls::url("http" + test::packageAddress(newestVersion).substr(5));

    const std::string changedText = "更新目标已变化，请确认新版后再次点击更新。";
    ClientUpdateOffer olderOtherSize = makeOffer(test::currentVersion, 4097, offer.sha256);
    struct Case {
        const char* name;
        std::optional<ClientUpdateResponse> second;
        std::string state;
        std::string message;
        std::optional<ClientUpdateOffer> offerAfter;
        // The address the package was fetched from; none when nothing was downloaded.
        std::optional<ClientUpdateOffer> downloaded;
    };
    const Case cases[] = {
        {"same build", offering(offer), "ready", installingText, offer, offer},
        {"same build under a new query", offering(newQuery), "ready", installingText, newQuery, newQuery},
        {"digest in capitals", offering(upperDigest), "ready", installingText, upperDigest, upperDigest},
        // The same version under another size, digest or path is another build, still newer than the running one.
        {"another size", offering(otherSize), "available", changedText, otherSize, std::nullopt},
        {"another digest", offering(otherDigest), "available", changedText, otherDigest, std::nullopt},
        {"another file name", offering(otherPath), "available", changedText, otherPath, std::nullopt},
        {"another size of a build no newer than the running one", offering(olderOtherSize), "latest",
            "当前没有可安装的新版本。", std::nullopt, std::nullopt},
        {"nothing offered any more", nothingOffered(), "latest", "当前没有可安装的新版本。", std::nullopt,
            std::nullopt},
        {"a newer build", offering(newer), "available", changedText, newer, std::nullopt},
        // The new offer is refused after the old one was forgotten.
        {"a newer build over http", offering(newerOverHTTP), "error", text(Kind::untrustedURL), std::nullopt,
            std::nullopt},
        {"service error", std::nullopt, "error", downloadFailedText, offer, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        downloads.clear();
        alerts.clear();
        commits = 0;
        auto service = makeFlowService();
        offerThenAnswer(*service, c.second);
        runDownload(*service);
        EXPECT_EQ(std::string(rawValue(service->state())), c.state);
        EXPECT_EQ(service->message().toStdString(), c.message);
        EXPECT_EQ(service->offer(), c.offerAfter);
        EXPECT_TRUE(alerts.empty());
        if (c.downloaded) {
            ASSERT_EQ(downloads.size(), 1U);
            EXPECT_EQ(downloads[0].downloadURL.buffer(), c.downloaded->downloadURL.buffer());
            EXPECT_EQ(service->downloadedBytes(), offer.size);
            EXPECT_EQ(commits, 1);
        } else {
            EXPECT_TRUE(downloads.empty());
            EXPECT_EQ(commits, 0);
        }
    }
}

TEST_F(ClientUpdateServiceDownloadTest, InstallerFailures)
{
    struct Case {
        const char* name;
        std::optional<ClientUpdateFailure> downloadFailure;
        std::optional<ClientUpdateFailure> prepareFailure;
        bool commitFails;
        std::string message;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"size differs", ClientUpdateFailure::sizeMismatch(), std::nullopt, false, text(Kind::sizeMismatch), {}},
        {"digest differs", ClientUpdateFailure::checksumMismatch(), std::nullopt, false, text(Kind::checksumMismatch),
            {}},
        {"preparation fails", std::nullopt, ClientUpdateFailure::cannotInstall(), false, text(Kind::cannotInstall),
            {"prepare"}},
        {"commit fails: the installer is released first", std::nullopt, std::nullopt, true, text(Kind::cannotInstall),
            {"prepare", "commit", "cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        downloadFailure = c.downloadFailure;
        prepareFailure = c.prepareFailure;
        commitFails = c.commitFails;
        progressCounts = {1000};
        auto service = makeFlowService();
        offerThenAnswer(*service, offering(offer));
        runDownload(*service);
        EXPECT_EQ(service->state(), ClientUpdateState::error);
        EXPECT_EQ(service->message().toStdString(), c.message);
        EXPECT_EQ(events, c.events);
        // The offer stays for another attempt, which starts afresh.
        EXPECT_EQ(*service->snapshotJSON().find("target_version")->asString(), offer.version);
        EXPECT_EQ(service->offer(), offer);
        EXPECT_EQ(service->downloadedBytes(), c.downloadFailure ? 1000 : offer.size);
        const auto before = downloads.size();
        downloadFailure.reset();
        prepareFailure.reset();
        commitFails = false;
        runDownload(*service);
        EXPECT_EQ(downloads.size(), before + 1);
        EXPECT_EQ(service->state(), ClientUpdateState::ready);
    }
}

TEST_F(ClientUpdateServiceDownloadTest, OpenedPackageWithoutInstaller)
{
    withInstaller = false;
    auto service = makeFlowService();
    offerThenAnswer(*service, offering(offer));
    runDownload(*service);
    EXPECT_EQ(service->state(), ClientUpdateState::error);
    EXPECT_EQ(service->message().toStdString(), text(Kind::cannotOpenPackage));

    // The verified package was kept and is reused.
    opensPackage = true;
    runDownload(*service);
    EXPECT_EQ(downloads.size(), 1U);
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_EQ(service->state(), ClientUpdateState::ready);
    EXPECT_EQ(service->message().toStdString(), "安装包已打开，请退出客户端后覆盖安装，再打开新版。");
    // Without an installer `ready` is not busy: a check may follow, and it forgets the package.
    checkSteps = {CheckStep{offering(offer)}};
    service->requestCheck(true);
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::available; }));
    runDownload(*service);
    EXPECT_EQ(downloads.size(), 2U);
}

TEST_F(ClientUpdateServiceDownloadTest, ReusedPackages)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> change;
        std::string state;
        std::string message;
        std::size_t downloads;
    };
    const Case cases[] = {
        {"unchanged: reused", [](const QString&) {}, "ready", "安装包已打开，请退出客户端后覆盖安装，再打开新版。", 1},
        {"deleted: downloaded again", [](const QString& path) { QFile::remove(path); }, "ready",
            "安装包已打开，请退出客户端后覆盖安装，再打开新版。", 2},
        {"one byte longer",
            [](const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write("x");
            },
            "error", text(Kind::sizeMismatch), 1},
        {"same size, other bytes",
            [](const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                file.write("X");
            },
            "error", text(Kind::checksumMismatch), 1},
    };
    withInstaller = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        downloads.clear();
        opened.clear();
        opensPackage = false;
        auto service = makeFlowService();
        offerThenAnswer(*service, offering(offer));
        runDownload(*service);
        ASSERT_EQ(opened.size(), 1U);
        c.change(opened[0]);
        opensPackage = true;
        runDownload(*service);
        EXPECT_EQ(std::string(rawValue(service->state())), c.state);
        EXPECT_EQ(service->message().toStdString(), c.message);
        EXPECT_EQ(downloads.size(), c.downloads);
        if (c.state == "error") {
            // The next attempt downloads afresh.
            runDownload(*service);
            EXPECT_EQ(downloads.size(), c.downloads + 1);
            EXPECT_EQ(service->state(), ClientUpdateState::ready);
        }
    }
}

TEST_F(ClientUpdateServiceDownloadTest, ProgressIsClampedAndLateProgressIgnored)
{
    Gate finish;
    downloadGate = &finish;
    progressCounts = {-5, 1000};
    auto service = makeFlowService();
    offerThenAnswer(*service, offering(offer));
    service->requestDownload();
    ASSERT_TRUE(runUntil([&] { return downloads.size() == 1; }));
    test::drainEvents();
    EXPECT_EQ(service->downloadedBytes(), 1000);
    EXPECT_EQ(service->snapshotJSON().find("downloaded_bytes")->asInteger(), 1000);
    finish.open();
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::ready; }));

    // Counts below 0 and above the size.
    struct Case {
        std::int64_t count;
        std::int64_t shown;
    };
    for (const Case c : {Case{-5, 0}, Case{offer.size + 100, offer.size}}) {
        test::UpdateServiceHarness h;
        Gate open;
        ClientUpdatePackageDownloader::Progress kept;
        auto other = h.makeService(100, [&](ClientUpdateService::Configuration& configuration) {
            configuration.downloadPackage = [&](ClientUpdateOffer, ClientUpdatePackageDownloader::Progress progress,
                                                CancelToken) -> QCoro::Task<QString> {
                kept = progress;
                auto opening = open.wait();
                co_await std::move(opening);
                throw ClientUpdateFailure::sizeMismatch();
            };
        });
        h.checkSteps = {CheckStep{offering(offer)}};
        other->requestCheck(true);
        ASSERT_TRUE(runUntil([&] { return other->state() == ClientUpdateState::available; }));
        other->requestDownload();
        ASSERT_TRUE(runUntil([&] { return static_cast<bool>(kept); }));
        auto reporting = kept(c.count);
        test::drainEvents();
        EXPECT_EQ(other->downloadedBytes(), c.shown) << c.count;
        // After the identity changed, a late count changes nothing.
        other->invalidateIdentity();
        auto late = kept(500);
        test::drainEvents();
        EXPECT_EQ(other->downloadedBytes(), 0);
        open.open();
        test::drainEvents();
        EXPECT_EQ(other->state(), ClientUpdateState::idle);
    }
}

TEST_F(ClientUpdateServiceDownloadTest, IdentityChanges)
{
    struct Case {
        const char* name;
        // When the identity changes.
        enum class When { beforeTheFlow, duringTheSecondCheck, duringTheDownload, duringThePreparation } when;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"between the offer and the request", Case::When::beforeTheFlow, {}},
        {"during the second check", Case::When::duringTheSecondCheck, {}},
        {"during the download", Case::When::duringTheDownload, {}},
        {"after the installer was prepared", Case::When::duringThePreparation, {"prepare", "cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        downloads.clear();
        identity = std::string("learner-1");
        const auto changeIdentity = [this] { identity = std::string("learner-2"); };
        Gate downloaded;
        downloadGate = c.when == Case::When::duringTheDownload ? &downloaded : nullptr;
        duringPreparation
            = c.when == Case::When::duringThePreparation ? std::function<void()>(changeIdentity) : nullptr;
        auto service = makeFlowService();
        offerThenAnswer(*service, offering(offer));
        if (c.when == Case::When::beforeTheFlow) {
            changeIdentity();
        }
        if (c.when == Case::When::duringTheSecondCheck) {
            checkSteps = {CheckStep{offering(offer), changeIdentity}};
        }
        service->requestDownload();
        if (c.when == Case::When::duringTheDownload) {
            ASSERT_TRUE(runUntil([&] { return downloads.size() == 1; }));
            changeIdentity();
            downloaded.open();
        }
        ASSERT_TRUE(runUntil([&] { return service->state() != ClientUpdateState::downloading; }));
        test::drainEvents();
        EXPECT_EQ(service->state(), ClientUpdateState::idle);
        EXPECT_EQ(service->message(), QString());
        EXPECT_FALSE(service->offer());
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(commits, 0);
    }
}

TEST_F(ClientUpdateServiceDownloadTest, InvalidationCancelsTheDownloadAndItsFailureIsDropped)
{
    Gate never;
    downloadGate = &never;
    auto service = makeFlowService();
    offerThenAnswer(*service, offering(offer));
    service->requestDownload();
    ASSERT_TRUE(runUntil([&] { return downloads.size() == 1; }));
    service->invalidateIdentity();
    EXPECT_TRUE(downloadTokens.at(0).isCancelled());
    never.open();
    test::drainEvents();
    EXPECT_EQ(service->state(), ClientUpdateState::idle);
    EXPECT_EQ(service->message(), QString());
}

TEST_F(ClientUpdateServiceDownloadTest, RequestsRefusedWhileBusyOrWithoutOffer)
{
    auto service = makeFlowService();
    service->requestDownload(); // no offer
    test::drainEvents();
    EXPECT_EQ(service->state(), ClientUpdateState::idle);
    auto withoutOffer = service->download();
    EXPECT_EQ(service->state(), ClientUpdateState::idle);

    offerThenAnswer(*service, offering(offer));
    runDownload(*service);
    ASSERT_EQ(service->state(), ClientUpdateState::ready);
    // Ready with a hand-off stays busy: no check, no download, no skipping.
    service->requestCheck(true);
    service->requestDownload();
    service->dismiss();
    test::drainEvents();
    EXPECT_EQ(service->state(), ClientUpdateState::ready);
    EXPECT_EQ(service->message().toStdString(), installingText);
    EXPECT_EQ(downloads.size(), 1U);
    EXPECT_EQ(checks, 2);
    // Until the identity changes.
    service->invalidateIdentity();
    service->requestCheck(true);
    EXPECT_EQ(service->state(), ClientUpdateState::checking);
    test::drainEvents();
}

TEST_F(ClientUpdateServiceDownloadTest, DownloadReturnsWhenTheFlowHasEnded)
{
    auto service = makeFlowService();
    offerThenAnswer(*service, offering(offer));
    bool ended = false;
    auto flow = [&]() -> QCoro::Task<void> {
        auto downloading = service->download();
        co_await std::move(downloading);
        ended = true;
    };
    Gate finish;
    downloadGate = &finish;
    auto running = flow();
    ASSERT_TRUE(runUntil([&] { return downloads.size() == 1; }));
    test::drainEvents();
    EXPECT_FALSE(ended);
    EXPECT_EQ(service->state(), ClientUpdateState::downloading);
    finish.open();
    ASSERT_TRUE(runUntil([&] { return ended; }));
    EXPECT_EQ(service->state(), ClientUpdateState::ready);
    EXPECT_EQ(commits, 1);
}

} // namespace
} // namespace tovrin
