#include "update/service/ClientUpdateService.h"

#include "UpdateServiceHarness.h"

#include "client/ZentroviaAPIClient.h"
#include "fakes/FakeZentroviaService.h"
#include "update/ClientUpdateState.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using test::CheckStep;
using test::currentVersion;
using test::Gate;
using test::makeOffer;
using test::newerVersion;
using test::nothingOffered;
using test::offering;
using test::olderVersion;
using test::runUntil;

const std::string checkFailedText = "暂时无法检查更新，请稍后重试。";
const std::string latestText = "当前已是服务器为你提供的版本。";

std::string availableText(const std::string& version)
{
    return "发现新版本 " + version + "。";
}

// The page snapshot the service should give.
JSONValue snapshot(const std::string& state, const std::string& message, const std::string& target = {},
    std::int64_t total = 0, std::int64_t downloaded = 0, bool ignored = false,
    const std::string& current = currentVersion)
{
    return JSONValue(JSONValue::Object{
        {"current_version", current},
        {"target_version", target},
        {"state", state},
        {"message", message},
        {"downloaded_bytes", JSONValue::integer(downloaded)},
        {"total_bytes", JSONValue::integer(total)},
        {"ignored", ignored},
    });
}

// Snapshots are compared as their JSON text, which gtest prints.
#define EXPECT_SNAPSHOT(actual, expected) EXPECT_EQ((actual).dump(), (expected).dump())

class ClientUpdateServiceTest : public testing::Test, public test::UpdateServiceHarness { };

TEST_F(ClientUpdateServiceTest, CheckTransitions)
{
    const ClientUpdateOffer newer = makeOffer(newerVersion, 5000);
    ClientUpdateOffer overHTTP = newer;
    overHTTP.downloadURL = boost::urls::url("http" + test::packageAddress(newerVersion).substr(5));

    struct Case {
        const char* name;
        bool manual;
        // What the check does; `invalidate` is called during it (the service being tested).
        std::optional<ClientUpdateResponse> answer;
        enum class During { nothing, identityChanges, invalidated } during = During::nothing;
        bool skipped = false;
        std::string runningVersion = currentVersion;
        JSONValue expected;
        int alerts = 0;
    };
    const ClientUpdateResponse announcedWithoutOffer{true, std::nullopt};
    const Case cases[] = {
        {"manual, newer build", true, offering(newer), Case::During::nothing, false, currentVersion,
            snapshot("available", availableText(newerVersion), newerVersion, 5000)},
        {"automatic, newer build", false, offering(newer), Case::During::nothing, false, currentVersion,
            snapshot("available", availableText(newerVersion), newerVersion, 5000), 1},
        {"automatic, newer build skipped before", false, offering(newer), Case::During::nothing, true, currentVersion,
            snapshot("available", availableText(newerVersion), newerVersion, 5000, 0, true)},
        {"manual, newer build skipped before", true, offering(newer), Case::During::nothing, true, currentVersion,
            snapshot("available", availableText(newerVersion), newerVersion, 5000, 0, true)},
        {"manual, service error", true, std::nullopt, Case::During::nothing, false, currentVersion,
            snapshot("error", checkFailedText)},
        {"automatic, service error", false, std::nullopt, Case::During::nothing, false, currentVersion,
            snapshot("idle", "")},
        {"manual, update announced without offer", true, announcedWithoutOffer, Case::During::nothing, false,
            currentVersion, snapshot("error", checkFailedText)},
        {"automatic, update announced without offer", false, announcedWithoutOffer, Case::During::nothing, false,
            currentVersion, snapshot("idle", "")},
        {"manual, offer over http refused", true, offering(overHTTP), Case::During::nothing, false, currentVersion,
            snapshot("error", checkFailedText)},
        {"automatic, offer over http refused", false, offering(overHTTP), Case::During::nothing, false, currentVersion,
            snapshot("idle", "")},
        {"manual, nothing offered", true, nothingOffered(), Case::During::nothing, false, currentVersion,
            snapshot("latest", latestText)},
        {"automatic, nothing offered", false, nothingOffered(), Case::During::nothing, false, currentVersion,
            snapshot("latest", "")},
        {"manual, older build offered", true, offering(makeOffer(olderVersion)), Case::During::nothing, false,
            currentVersion, snapshot("latest", latestText)},
        {"automatic, the same build offered", false, offering(makeOffer(currentVersion)), Case::During::nothing, false,
            currentVersion, snapshot("latest", "")},
        {"manual, running version unreadable", true, offering(newer), Case::During::nothing, false, "dev-build",
            snapshot("latest", latestText, "", 0, 0, false, "dev-build")},
        {"manual, identity changed during the check", true, offering(newer), Case::During::identityChanges, false,
            currentVersion, snapshot("idle", "")},
        {"automatic, identity changed during the check", false, offering(newer), Case::During::identityChanges, false,
            currentVersion, snapshot("idle", "")},
        {"manual, stale success", true, offering(newer), Case::During::invalidated, false, currentVersion,
            snapshot("idle", "")},
        {"automatic, stale success", false, offering(newer), Case::During::invalidated, false, currentVersion,
            snapshot("idle", "")},
        {"manual, stale failure", true, std::nullopt, Case::During::invalidated, false, currentVersion,
            snapshot("idle", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::UpdateServiceHarness h;
        if (c.skipped) {
            QSettings(h.defaultsPath(), QSettings::IniFormat)
                .setValue(ClientUpdateService::ignoredVersionsKey, QStringList{QString::fromStdString(newerVersion)});
        }
        auto service = h.makeService(100, {}, c.runningVersion);
        Gate answer;
        CheckStep step{c.answer};
        step.gate = &answer;
        h.checkSteps = {step};
        service->requestCheck(c.manual);
        EXPECT_SNAPSHOT(service->snapshotJSON(),
            snapshot("checking", c.manual ? "正在检查更新…" : "", "", 0, 0, false, c.runningVersion));
        ASSERT_TRUE(runUntil([&] { return h.checks == 1; }));
        if (c.during == Case::During::identityChanges) {
            h.identity = std::string("learner-2");
        } else if (c.during == Case::During::invalidated) {
            service->invalidateIdentity();
            EXPECT_TRUE(h.checkTokens.at(0).isCancelled());
        }
        answer.open();
        ASSERT_TRUE(runUntil([&] { return service->state() != ClientUpdateState::checking; }));
        test::drainEvents();
        EXPECT_SNAPSHOT(service->snapshotJSON(), c.expected);
        EXPECT_EQ(static_cast<int>(h.alerts.size()), c.alerts);
        // A dropped or failed check leaves the identity as it found it.
        EXPECT_EQ(service->offer().has_value(), c.expected.find("target_version")->asString()->size() > 0);
    }
}

TEST_F(ClientUpdateServiceTest, AChangedIdentityForgetsTheCheckSoTheNextPassChecksAtOnce)
{
    auto service = makeService(100);
    Gate answer;
    checkSteps
        = {CheckStep{offering(makeOffer(newerVersion)), [this] { identity = std::string("learner-2"); }, &answer},
            CheckStep{nothingOffered()}};
    service->start();
    ASSERT_TRUE(runUntil([&] { return checks == 1; }));
    answer.open();
    ASSERT_TRUE(runUntil([&] { return pauses.size() == 1; }));
    // No last check remains: one second, then a check under the new identity.
    EXPECT_EQ(pauses[0], 1s);
    EXPECT_EQ(service->state(), ClientUpdateState::idle);
    endPause(1s);
    ASSERT_TRUE(runUntil([&] { return pauses.size() == 2; }));
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(service->state(), ClientUpdateState::latest);
    EXPECT_EQ(pauses[1], 100s);
}

TEST_F(ClientUpdateServiceTest, ChecksAreRefusedWhileChecking)
{
    auto service = makeService();
    Gate answer;
    checkSteps = {CheckStep{nothingOffered(), {}, &answer}};
    service->requestCheck(true);
    ASSERT_TRUE(runUntil([&] { return checks == 1; }));
    service->requestCheck(true);
    service->requestCheck(false);
    service->handleWake();
    test::drainEvents();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(service->message().toStdString(), "正在检查更新…");
    answer.open();
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::latest; }));
}

TEST_F(ClientUpdateServiceTest, ANewCheckFirstForgetsTheOffer)
{
    auto service = makeService();
    Gate second;
    checkSteps = {CheckStep{offering(makeOffer(newerVersion))}, CheckStep{nothingOffered(), {}, &second}};
    service->requestCheck(true);
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::available; }));
    service->requestCheck(true);
    EXPECT_SNAPSHOT(service->snapshotJSON(), snapshot("checking", "正在检查更新…"));
    second.open();
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::latest; }));
}

TEST_F(ClientUpdateServiceTest, SkippedVersionsAreKeptSortedAndReadBack)
{
    {
        auto service = makeService();
        service->dismiss(); // no offer: nothing
        EXPECT_EQ(service->message(), QString());
        for (const std::string& version : {newerVersion, std::string("6.20250320.1"), newerVersion}) {
            checkSteps = {CheckStep{offering(makeOffer(version))}};
            service->requestCheck(true);
            ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::available; }));
            service->dismiss();
            EXPECT_SNAPSHOT(service->snapshotJSON(),
                snapshot("available", "已选择稍后，此版本不再自动提醒。", version, 4096, 0, true));
        }
    }
    QSettings stored(defaultsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(ClientUpdateService::ignoredVersionsKey).toStringList(),
        (QStringList{"6.20250320.1", QString::fromStdString(newerVersion)}));

    // A new service starts with the same set: an automatic check finding a skipped build stays quiet.
    auto service = makeService();
    checkSteps = {CheckStep{offering(makeOffer("6.20250320.1"))}};
    service->requestCheck(false);
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::available; }));
    test::drainEvents();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(service->snapshotJSON().find("ignored")->asBool(), true);
}

TEST_F(ClientUpdateServiceTest, WhatLiesAtTheDefaultsPathIsReadOnlyAsARegularFile)
{
    const QString written = folder.filePath("written-earlier.conf");
    {
        // Skipped versions as earlier builds stored them, through Qt's settings.
        QSettings earlier(written, QSettings::IniFormat);
        earlier.setValue(ClientUpdateService::ignoredVersionsKey,
            QStringList{QString::fromStdString(newerVersion), QStringLiteral("6.20250320.1")});
    }
    const QByteArray path = QFile::encodeName(defaultsPath());
    struct Case {
        const char* name;
        std::function<void()> plant;
        // The offered version counts as skipped.
        bool skipped;
        // Ends a read that blocks, so that the test fails instead of hanging.
        std::function<void()> unblock;
    };
    const Case cases[] = {
        {"a file written earlier", [&] { ASSERT_TRUE(QFile::copy(written, defaultsPath())); }, true, {}},
        {"a link to that file",
            [&] { ASSERT_EQ(::symlink(QFile::encodeName(written).constData(), path.constData()), 0); }, true, {}},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }, false,
            [&] {
                // A writer that goes at once: the blocked reader sees the end of the file.
                const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                }
            }},
        {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path.constData()), 0); }, false, {}},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(defaultsPath())); }, false, {}},
        {"a file larger than the bound",
            [&] {
                QFile large(defaultsPath());
                ASSERT_TRUE(large.open(QIODevice::WriteOnly));
                large.write(
                    "[General]\nclient-update.ignored-versions.v1=" + QByteArray::fromStdString(newerVersion) + "\n");
                large.write(QByteArray(SkippedVersionsFile::maxFileSize, ';'));
            },
            false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(defaultsPath());
        QDir(defaultsPath()).removeRecursively();
        c.plant();

        // Made on a thread of its own and handed over: a read that blocks fails the test.
        std::promise<std::unique_ptr<ClientUpdateService>> made;
        auto handedOver = made.get_future();
        QThread* here = QThread::currentThread();
        std::thread maker([&] {
            auto service = makeService();
            service->moveToThread(here);
            made.set_value(std::move(service));
        });
        if (handedOver.wait_for(15s) != std::future_status::ready) {
            ADD_FAILURE() << "reading the skipped versions blocked";
            if (c.unblock) {
                c.unblock();
            }
            if (handedOver.wait_for(15s) != std::future_status::ready) {
                std::fflush(nullptr);
                std::_Exit(1);
            }
        }
        maker.join();
        auto service = handedOver.get();

        checkSteps = {CheckStep{offering(makeOffer(newerVersion))}};
        alerts.clear();
        service->requestCheck(false);
        ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::available; }));
        test::drainEvents();
        EXPECT_EQ(alerts.size(), c.skipped ? 0U : 1U);
        EXPECT_EQ(service->snapshotJSON().find("ignored")->asBool(), c.skipped);
    }
}

// Skipping writes a file of the user's alone (0600, whatever the umask lets through) that
// replaces what lay at the path: a link is replaced, never written through, and what it leads
// to, here a private file of other keys, is neither changed nor copied; the other keys of the
// service's own file carry over.
TEST_F(ClientUpdateServiceTest, SkippingWritesAnOwnerOnlyFileAndCopiesNothingALinkLeadsTo)
{
    const QString elsewhere = folder.filePath("elsewhere.conf");
    // A version skipped in the linked file is still read, and kept.
    const QByteArray elsewhereText
        = "[General]\nclient-update.ignored-versions.v1=6.20250320.1\nprivate-token=s3cr3t\n";
    const QStringList both{QStringLiteral("6.20250320.1"), QString::fromStdString(newerVersion)};
    const QStringList offered{QString::fromStdString(newerVersion)};
    const QByteArray path = QFile::encodeName(defaultsPath());
    const auto put = [](const QString& file, const QByteArray& text, mode_t mode) {
        QFile::remove(file);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(text), text.size());
        out.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> plant;
        // The skipped versions stored, and the other keys of the new file.
        QStringList versions;
        QStringList otherKeys;
    };
    const Case cases[] = {
        {"nothing", [] {}, offered, {}},
        {"a link to a private file",
            [&] {
                put(elsewhere, elsewhereText, 0600);
                ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), path.constData()), 0);
            },
            both, {}},
        {"a link to a file others may read",
            [&] {
                put(elsewhere, elsewhereText, 0644);
                ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), path.constData()), 0);
            },
            both, {}},
        {"the service's own file", [&] { put(defaultsPath(), "[General]\nkept=1\n", 0644); }, offered, {"kept"}},
    };
    // The usual umask, which lets others read a file made with the default mode.
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } umask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(defaultsPath());
        QFile::remove(elsewhere);
        c.plant();
        struct stat elsewhereBefore { };
        const bool linked = ::stat(QFile::encodeName(elsewhere).constData(), &elsewhereBefore) == 0;

        auto service = makeService();
        checkSteps = {CheckStep{offering(makeOffer(newerVersion))}};
        service->requestCheck(true);
        ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::available; }));
        service->dismiss();

        struct stat entry { };
        ASSERT_EQ(::lstat(path.constData(), &entry), 0);
        EXPECT_TRUE(S_ISREG(entry.st_mode)) << "a link was replaced";
        EXPECT_EQ(entry.st_mode & 07777, 0600u);
        QSettings stored(defaultsPath(), QSettings::IniFormat);
        EXPECT_EQ(stored.value(ClientUpdateService::ignoredVersionsKey).toStringList(), c.versions);
        QStringList others = stored.allKeys();
        others.removeAll(QString::fromLatin1(ClientUpdateService::ignoredVersionsKey));
        EXPECT_EQ(others, c.otherKeys);
        QFile own(defaultsPath());
        ASSERT_TRUE(own.open(QIODevice::ReadOnly));
        EXPECT_FALSE(own.readAll().contains("s3cr3t"));
        if (linked) {
            QFile file(elsewhere);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), elsewhereText) << "the file the link named is untouched";
            struct stat elsewhereAfter { };
            ASSERT_EQ(::stat(QFile::encodeName(elsewhere).constData(), &elsewhereAfter), 0);
            EXPECT_EQ(elsewhereAfter.st_mode, elsewhereBefore.st_mode);
        }
    }
}

TEST_F(ClientUpdateServiceTest, DismissIsRefusedWhileChecking)
{
    auto service = makeService();
    Gate answer;
    checkSteps = {CheckStep{offering(makeOffer(newerVersion))}, CheckStep{nothingOffered(), {}, &answer}};
    service->requestCheck(true);
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::available; }));
    service->requestCheck(true);
    service->dismiss();
    answer.open();
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::latest; }));
    EXPECT_FALSE(QSettings(defaultsPath(), QSettings::IniFormat).contains(ClientUpdateService::ignoredVersionsKey));
}

TEST_F(ClientUpdateServiceTest, TheSchedulerGoesOnWhileTheAlertIsOpen)
{
    auto service = makeService(100);
    checkSteps = {CheckStep{offering(makeOffer(newerVersion))}};
    service->start();
    ASSERT_TRUE(runUntil([&] { return pauses.size() == 1; }));
    EXPECT_EQ(alerts.size(), 1U);
    EXPECT_EQ(pauses[0], 100s);
    // Nobody answers the alert; the next automatic check still runs when it is due.
    endPause(100s);
    ASSERT_TRUE(runUntil([&] { return checks == 2 && pauses.size() == 2; }));
    EXPECT_EQ(alerts.size(), 2U);
}

TEST_F(ClientUpdateServiceTest, SchedulerPauses)
{
    auto service = makeService(100);
    service->handleWake(); // before start(): nothing
    test::drainEvents();
    EXPECT_EQ(checks, 0);

    service->start();
    service->start();
    ASSERT_TRUE(runUntil([&] { return pauses.size() == 1; }));
    EXPECT_EQ(checks, 1); // at once
    EXPECT_EQ(pauses[0], 100s);

    // A wake before the interval has passed checks nothing.
    now += 40s;
    service->handleWake();
    test::drainEvents();
    EXPECT_EQ(checks, 1);

    // The pause ends early (as after a suspended machine's clock jumped): what is left.
    endPause(20s);
    ASSERT_TRUE(runUntil([&] { return pauses.size() == 2; }));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(pauses[1], 40s);

    // A wake once the interval has passed checks.
    now += 40s;
    service->handleWake();
    ASSERT_TRUE(runUntil([&] { return checks == 2; }));
    test::drainEvents();

    // Busy with a manual check when the pause ends: 60 s (the interval is longer).
    Gate manual;
    checkSteps = {CheckStep{nothingOffered(), {}, &manual}};
    now += 100s;
    service->requestCheck(true);
    ASSERT_TRUE(runUntil([&] { return checks == 3; }));
    endPause(0s);
    ASSERT_TRUE(runUntil([&] { return pauses.size() == 3; }));
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(pauses[2], 60s);
    manual.open();
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::latest; }));
    // The next pass counts from the manual check's start.
    endPause(30s);
    ASSERT_TRUE(runUntil([&] { return pauses.size() == 4; }));
    EXPECT_EQ(pauses[3], 70s);
    EXPECT_EQ(checks, 3);
}

TEST_F(ClientUpdateServiceTest, ShortIntervals)
{
    struct Case {
        const char* name;
        double interval;
        std::chrono::milliseconds idlePause;
        std::chrono::milliseconds busyPause;
    };
    const Case cases[] = {
        {"30 s", 30, 30s, 30s},
        {"zero counts as 1 s", 0, 1s, 1s},
        {"negative counts as 1 s", -5, 1s, 1s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::UpdateServiceHarness h;
        auto service = h.makeService(c.interval);
        service->start();
        ASSERT_TRUE(runUntil([&] { return h.pauses.size() == 1; }));
        EXPECT_EQ(h.pauses[0], c.idlePause);
        Gate manual;
        h.checkSteps = {CheckStep{nothingOffered(), {}, &manual}};
        h.now += 1000s;
        service->requestCheck(true);
        ASSERT_TRUE(runUntil([&] { return h.checks == 2; }));
        h.endPause(0s);
        ASSERT_TRUE(runUntil([&] { return h.pauses.size() == 2; }));
        EXPECT_EQ(h.pauses[1], c.busyPause);
        manual.open();
        ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::latest; }));
    }
}

TEST_F(ClientUpdateServiceTest, InvalidatingTheIdentityCancelsTheCheckAndForgetsTheOffer)
{
    auto service = makeService();
    checkSteps = {CheckStep{offering(makeOffer(newerVersion))}};
    service->requestCheck(true);
    ASSERT_TRUE(runUntil([&] { return service->state() == ClientUpdateState::available; }));
    service->invalidateIdentity();
    EXPECT_SNAPSHOT(service->snapshotJSON(), snapshot("idle", ""));
}

// The scheduler's check with the real service client: its answer reaches the pages.
TEST_F(ClientUpdateServiceTest, ChecksThroughTheServiceClient)
{
    test::FakeZentroviaService fake;
    const ClientUpdateOffer offer = makeOffer(newerVersion, 123456, std::string(64, 'b'));
    fake.route("POST", "/api/desktop/v2/updates/check",
        test::ScriptedAnswer::envelope(JSONValue(JSONValue::Object{
            {"update_available", true},
            {"target_version", offer.version},
            {"download_url", std::string(offer.downloadURL.buffer())},
            {"size_bytes", JSONValue::integer(offer.size)},
            {"sha256", offer.sha256},
        })));
    ZentroviaAPIClient client(QUrl(QString::fromStdString(fake.baseURL("/api"))));
    auto service = makeService(21600, [&](ClientUpdateService::Configuration& configuration) {
        configuration.checkForUpdate
            = [&client](CancelToken) { return client.checkClientUpdate(std::string("credential-1")); };
    });
    service->start();
    ASSERT_TRUE(runUntil([&] { return pauses.size() == 1; }));
    EXPECT_SNAPSHOT(service->snapshotJSON(), snapshot("available", availableText(newerVersion), newerVersion, 123456));
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0], offer);
    EXPECT_EQ(pauses[0], 21600s);
    const auto requests = fake.requests("/api/desktop/v2/updates/check");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer credential-1");
}

} // namespace
} // namespace tovrin
