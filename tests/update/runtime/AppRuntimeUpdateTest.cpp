#include "app/AppRuntime.h"
#include "app/adapters/UpdateServiceAdapter.h"

#include "RuntimeHarness.h"

#include "client/BuildConfiguration.h"
#include "fakes/StatefulZentroviaService.h"
#include "update/ClientUpdateFailure.h"
#include "update/ClientUpdateVersion.h"
#include "updater/testbundle/TestBundle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

using test::ScriptedAnswer;
using test::waitUntil;

// A version newer than this build's, by `step` in its last part.
std::string newerThanBuild(int step)
{
    return "6.99991231." + std::to_string(step);
}

JSONValue offerAnswer(const std::string& version)
{
    return JSONValue(JSONValue::Object{
        {"update_available", true},
        {"target_version", version},
        {"download_url",
            "https://" + *ClientUpdateDownloadPolicy::productionHosts().begin() + "/desktop/releases/"
                + BuildConfiguration::platform() + "/" + BuildConfiguration::architecture() + "/" + version + "/update-"
                + version + ".tovrinpkg?sign=" + std::string(32, 'a') + "&t=1742000000"},
        {"size_bytes", JSONValue::integer(13)},
        {"sha256", std::string(64, 'd')},
    });
}

std::string stateOf(UpdateService& updates)
{
    return *updates.snapshotJSON().find("state")->asString();
}

std::string targetOf(UpdateService& updates)
{
    return *updates.snapshotJSON().find("target_version")->asString();
}

class AppRuntimeUpdateTest : public test::RuntimeTest {
protected:
    AppRuntimeUpdateTest() { test::writeFile(site / "Zentrovia.tovrinpkg", "package bytes"); }

    // A runtime whose update service is the real one, its skipped versions in a file of the
    // test, its packages "downloaded" from `site`, its bundle `application`.
    test::RuntimeHarness& makeWithUpdates(std::optional<QString> application = std::nullopt)
    {
        test::HarnessOptions options;
        options.settingsFile = test::slowRotation();
        ClientUpdateConfiguration configuration;
        configuration.defaultsPath = defaults.filePath("defaults.ini");
        configuration.application = std::move(application);
        configuration.downloadPackage
            = [path = QString::fromStdString(site / "Zentrovia.tovrinpkg")](ClientUpdateOffer,
                  ClientUpdatePackageDownloader::Progress, CancelToken) -> QCoro::Task<QString> { co_return path; };
        configuration.wakeBus = QDBusConnection::sessionBus();
        options.makeUpdateService = clientUpdateServiceFactory(std::move(configuration));
        // Nothing offered until the test offers a build (the service outlives each runtime).
        service.http().route("POST", test::StatefulZentroviaService::updateCheckPath,
            ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"update_available", false}})));
        return make(std::move(options));
    }

    void offer(const std::string& version)
    {
        service.http().route(
            "POST", test::StatefulZentroviaService::updateCheckPath, ScriptedAnswer::envelope(offerAnswer(version)));
    }

    UpdateService& updates() { return *runtime().clientUpdates(); }

    // Starts the runtime and waits until the scheduler's first check (nothing offered yet) has
    // ended, so that no scheduled check runs beside the test's own.
    void startAndAwaitFirstCheck(test::RuntimeHarness& h)
    {
        h.startAndSettle();
        ASSERT_TRUE(waitUntil([&] { return checks() >= 1 && stateOf(updates()) == "latest"; }));
    }
    std::size_t checks() const
    {
        return service.http().requests(test::StatefulZentroviaService::updateCheckPath).size();
    }
    QStringList skipped() const
    {
        return QSettings(defaults.filePath("defaults.ini"), QSettings::IniFormat)
            .value(ClientUpdateService::ignoredVersionsKey)
            .toStringList();
    }

    // Closes alerts left open, so that the checks awaiting them end before the runtime goes.
    void TearDown() override
    {
        if (harness) {
            while (harness->alerts->answerOpen(-1)) {
                test::settle();
            }
        }
        test::RuntimeTest::TearDown();
    }

    QTemporaryDir defaults;
    test::TemporaryFolder site;
};

TEST_F(AppRuntimeUpdateTest, TheOfferAlertCountsOnlyForTheOfferStillHeld)
{
    const std::string v = newerThanBuild(1);
    struct Case {
        const char* name;
        int answer;
        // What replaces the offer while the alert is open: another version, or nothing.
        std::optional<std::string> meanwhile;
    };
    const Case cases[] = {
        {"update now, another version meanwhile", 0, newerThanBuild(2)},
        {"later, another version meanwhile", 1, newerThanBuild(2)},
        {"update now, offer gone meanwhile", 0, std::nullopt},
        {"later, offer gone meanwhile", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& h = makeWithUpdates();
        startAndAwaitFirstCheck(h);
        offer(v);
        updates().requestCheck(false);
        ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 1; }));
        EXPECT_EQ(h.alerts->presented[0].messageText.toStdString(), "发现新版本 " + v);
        EXPECT_EQ(h.alerts->presented[0].informativeText.toStdString(),
            "更新准备完成后将自动退出、替换并重启。账号和设置会保留。选择稍后将不再自动提醒此版本。");
        EXPECT_EQ(h.alerts->presented[0].buttons, (QStringList{"立即更新", "稍后"}));
        if (c.meanwhile) {
            offer(*c.meanwhile);
            updates().requestCheck(true);
            ASSERT_TRUE(waitUntil([&] { return targetOf(updates()) == *c.meanwhile; }));
        } else {
            updates().invalidateIdentity();
        }
        const std::size_t before = checks();
        ASSERT_TRUE(h.alerts->answerOpen(c.answer));
        test::settle();
        // Neither a download (which asks the service again) nor a skip.
        EXPECT_EQ(checks(), before);
        EXPECT_TRUE(skipped().isEmpty());
        EXPECT_NE(stateOf(updates()), "downloading");
    }
}

TEST_F(AppRuntimeUpdateTest, LaterSkipsTheVersionAndManualChecksNeverAlert)
{
    auto& h = makeWithUpdates();
    startAndAwaitFirstCheck(h);
    const std::string v = newerThanBuild(1);
    offer(v);
    h.alerts->script = {1};
    updates().requestCheck(false);
    ASSERT_TRUE(waitUntil([&] { return !skipped().isEmpty(); }));
    EXPECT_EQ(skipped(), QStringList{QString::fromStdString(v)});
    EXPECT_EQ(h.alerts->presented.size(), 1U);

    // The skipped version comes again: no alert.
    updates().requestCheck(false);
    ASSERT_TRUE(waitUntil([&] { return stateOf(updates()) == "available"; }));
    test::settle();
    EXPECT_EQ(h.alerts->presented.size(), 1U);
    EXPECT_EQ(updates().snapshotJSON().find("ignored")->asBool(), true);

    // A manual check never alerts, even for a new version.
    offer(newerThanBuild(2));
    updates().requestCheck(true);
    ASSERT_TRUE(waitUntil([&] { return targetOf(updates()) == newerThanBuild(2); }));
    test::settle();
    EXPECT_EQ(h.alerts->presented.size(), 1U);

    // A newer version is announced by the next automatic check.
    h.alerts->script = {1};
    updates().requestCheck(false);
    ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 2; }));
    EXPECT_EQ(h.alerts->presented[1].messageText.toStdString(), "发现新版本 " + newerThanBuild(2));
}

TEST_F(AppRuntimeUpdateTest, OneAlertPerOfferedVersionWhileChecksGoOn)
{
    auto& h = makeWithUpdates();
    startAndAwaitFirstCheck(h);
    const std::string v = newerThanBuild(1);
    offer(v);
    updates().requestCheck(false);
    ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 1; }));

    // The check that found it has ended although the alert is open; another automatic check
    // finding the same version asks nothing more.
    ASSERT_TRUE(waitUntil([&] { return stateOf(updates()) == "available"; }));
    const std::size_t before = checks();
    updates().requestCheck(false);
    ASSERT_TRUE(waitUntil([&] { return checks() == before + 1 && stateOf(updates()) == "available"; }));
    test::settle();
    EXPECT_EQ(h.alerts->presented.size(), 1U);
    EXPECT_EQ(h.alerts->open.size(), 1U);

    // A newer version closes the older alert and asks for itself.
    offer(newerThanBuild(2));
    updates().requestCheck(false);
    ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 2; }));
    test::settle();
    EXPECT_EQ(h.alerts->presented[1].messageText.toStdString(), "发现新版本 " + newerThanBuild(2));
    EXPECT_EQ(h.alerts->closed, 1);
    EXPECT_EQ(h.alerts->open.size(), 1U);
    EXPECT_TRUE(skipped().isEmpty()) << "the closed alert's answer counts for nothing";

    // Its answer acts on the newer version; afterwards that version may ask again.
    ASSERT_TRUE(h.alerts->answerOpen(1));
    ASSERT_TRUE(waitUntil([&] { return !skipped().isEmpty(); }));
    EXPECT_EQ(skipped(), QStringList{QString::fromStdString(newerThanBuild(2))});
    offer(newerThanBuild(3));
    updates().requestCheck(false);
    ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 3; }));
}

TEST_F(AppRuntimeUpdateTest, WakesBeforeStartAndThroughLogind)
{
    auto& h = makeWithUpdates();
    updates().handleWake();
    test::settle();
    EXPECT_EQ(checks(), 0U);

    // logind's signal on the (private) bus: the adapter hands it to the service, which checks
    // only once its scheduler runs.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerService("org.freedesktop.login1"));
    const auto wake = [&] {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << false;
        ASSERT_TRUE(bus.send(signal));
    };
    wake();
    test::settle();
    EXPECT_EQ(checks(), 0U);
    h.startAndSettle();
    ASSERT_TRUE(waitUntil([&] { return checks() == 1; })) << "the scheduler's first check";
    bus.unregisterService("org.freedesktop.login1");
}

TEST_F(AppRuntimeUpdateTest, TheIdentityWaitsForStartUp)
{
    auto& h = makeWithUpdates();
    bool read = false;
    bool startedWhenRead = false;
    auto reading = [&]() -> QCoro::Task<void> {
        auto identity = AppRuntime::settledClientUpdateIdentity(QPointer<AppRuntime>(h.runtime.get()));
        co_await std::move(identity);
        startedWhenRead = h.probe().initializationFinished();
        read = true;
    };
    h.runtime->start();
    auto task = reading();
    ASSERT_TRUE(waitUntil([&] { return read; }));
    EXPECT_TRUE(startedWhenRead);
}

TEST_F(AppRuntimeUpdateTest, PageCommandsAnswerTheSnapshotAfterTheCall)
{
    // Not started: no scheduled check interferes.
    auto& h = makeWithUpdates();
    offer(newerThanBuild(1));
    EXPECT_FALSE(h.runtime->relayClientUpdateCommand("installClientUpdate"));
    const auto state = h.runtime->relayClientUpdateCommand("getClientUpdateState");
    ASSERT_TRUE(state);
    EXPECT_EQ(*state->find("state")->asString(), "idle");
    const auto check = h.runtime->relayClientUpdateCommand("checkClientUpdate");
    ASSERT_TRUE(check);
    EXPECT_EQ(*check->find("state")->asString(), "checking");
    EXPECT_EQ(*check->find("message")->asString(), "正在检查更新…");
    ASSERT_TRUE(waitUntil([&] { return stateOf(updates()) == "available"; }));
    const auto dismissed = h.runtime->relayClientUpdateCommand("dismissClientUpdate");
    ASSERT_TRUE(dismissed);
    EXPECT_EQ(*dismissed->find("message")->asString(), "已选择稍后，此版本不再自动提醒。");
    EXPECT_EQ(dismissed->find("ignored")->asBool(), true);
    // The download's first step waits for the identity: the snapshot already shows it.
    const auto download = h.runtime->relayClientUpdateCommand("downloadClientUpdate");
    ASSERT_TRUE(download);
    EXPECT_EQ(*download->find("state")->asString(), "downloading");
    EXPECT_EQ(*download->find("message")->asString(), "正在下载更新包…");
    // Without a sealed running bundle the hand-off cannot be prepared.
    ASSERT_TRUE(waitUntil([&] { return stateOf(updates()) == "error"; }));
    EXPECT_EQ(updates().snapshotJSON().find("message")->asString() != nullptr, true);
    EXPECT_FALSE(h.runtime->isQuitting());
}

TEST_F(AppRuntimeUpdateTest, CommitQuitsOnlyWhenTheInstallerTookIt)
{
    struct Case {
        const char* name;
        std::string installer;
        bool quits;
    };
    const Case cases[] = {
        {"installer ready", "#!/bin/sh\nprintf 'READY\\n'\nread line\nexit 0\n", true},
        // Its input is closed before it reports ready, so the commit's write cannot reach it
        // whichever of the two ends first.
        {"installer gone before the commit", "#!/bin/sh\nexec 0<&-\nprintf 'READY\\n'\nexit 0\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder apps;
        const std::string script = apps / "installer";
        test::writeFile(script, c.installer, true);
        test::TestBundleSpec spec;
        spec.version = "6.20250101.1";
        spec.updater = script;
        test::makeSealedBundle(apps / "Tovrin.app", spec);

        auto& h = makeWithUpdates(QString::fromStdString(apps / "Tovrin.app"));
        startAndAwaitFirstCheck(h);
        offer(newerThanBuild(1));
        h.alerts->script = {0};
        updates().requestCheck(false);
        if (c.quits) {
            ASSERT_TRUE(waitUntil([&] { return h.readyToExitCount == 1; }));
            EXPECT_EQ(stateOf(updates()), "ready");
            EXPECT_EQ(*updates().snapshotJSON().find("message")->asString(), "正在安装更新，完成后自动重启。");
        } else {
            ASSERT_TRUE(waitUntil([&] { return stateOf(updates()) == "error"; }));
            EXPECT_EQ(*updates().snapshotJSON().find("message")->asString(),
                ClientUpdateFailure::description(ClientUpdateFailure::Kind::cannotInstall));
            test::settle();
            EXPECT_FALSE(h.runtime->isQuitting());
            EXPECT_EQ(h.readyToExitCount, 0);
        }
        while (h.alerts->answerOpen(-1)) {
            test::settle();
        }
        harness.reset();
    }
}

} // namespace
} // namespace tovrin
